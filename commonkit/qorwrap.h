// Platform objects behind opaque handles for callers that do not use the
// object library directly: byte buffers, dictionaries with text keys,
// calendar times and arrays. A creating function hands its caller one
// reference, which the family's free function gives back. Texts handed out
// belong to the caller's current autorelease pool.
#ifndef BASALT_QORWRAP_H
#define BASALT_QORWRAP_H

#include <stddef.h>
#include <time.h>

#include "BasaltExport.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qor_data_handle* qor_data_t;
typedef struct qor_dict_handle* qor_dict_t;
typedef struct qor_time_handle* qor_time_t;
typedef struct qor_array_handle* qor_array_t;

// Byte buffers. Without the copy flag the buffer takes over the caller's
// malloc'd block and frees it.
BASALT_API qor_data_t qor_data_create(void* bytes, size_t length, unsigned char copy);
BASALT_API qor_data_t qor_data_create_from_file(const char* path);
BASALT_API qor_data_t qor_data_copy(qor_data_t data);
BASALT_API void qor_data_free(qor_data_t data);
BASALT_API const void* qor_data_bytes(qor_data_t data);
BASALT_API size_t qor_data_byte_count(qor_data_t data);
BASALT_API void* qor_data_object(qor_data_t data);
BASALT_API qor_data_t qor_data_create_from_object(void* object);

// Dictionaries with text keys.
BASALT_API qor_dict_t qor_mutable_dict_create(void);
BASALT_API qor_dict_t qor_mutable_dict_create_with_capacity(unsigned int capacity);
BASALT_API unsigned int qor_dict_count(qor_dict_t dict);
BASALT_API const char* qor_dict_str_value_for_str_key(qor_dict_t dict, const char* key);
BASALT_API unsigned int qor_dict_uint_value_for_str_key(qor_dict_t dict, const char* key);
BASALT_API qor_array_t qor_dict_all_keys(qor_dict_t dict);
BASALT_API qor_array_t qor_dict_all_values(qor_dict_t dict);
BASALT_API void qor_mutable_dict_set_int_value_for_str_key(qor_dict_t dict, const char* key, int value);
BASALT_API void qor_mutable_dict_add_int_value_for_str_key(qor_dict_t dict, const char* key, int value);
BASALT_API void qor_mutable_dict_set_str_value_for_str_key(qor_dict_t dict, const char* key, const char* value);
BASALT_API void qor_mutable_dict_add_str_value_for_str_key(qor_dict_t dict, const char* key, const char* value);
BASALT_API void qor_mutable_dict_set_datetime_value_for_str_key(qor_dict_t dict, const char* key, time_t seconds);
BASALT_API void qor_mutable_dict_set_date_value_for_str_key(qor_dict_t dict, const char* key, int year, int month,
                                                            int day);
BASALT_API void qor_mutable_dict_remove_value_for_str_key(qor_dict_t dict, const char* key);
BASALT_API void qor_dict_free(qor_dict_t dict);
BASALT_API const char* qor_dict_description(qor_dict_t dict);

// Calendar times in the local time zone. The canonical text form is
// "%d-%b-%Y %H:%M:%S %Z".
BASALT_API qor_time_t qor_time_now(void);
BASALT_API qor_time_t qor_time_create(int year, int month, int day, int hour, int minute, int second);
BASALT_API qor_time_t qor_time_create_from_date(int date);
BASALT_API qor_time_t qor_time_create_from_string(const char* text);
BASALT_API qor_time_t qor_time_create_from_reference(qor_time_t time, int years, int months, int days, int hours,
                                                     int minutes, int seconds);
BASALT_API qor_time_t qor_time_copy(qor_time_t time);
BASALT_API void qor_time_free(qor_time_t time);
BASALT_API int qor_time_year(qor_time_t time);
BASALT_API int qor_time_month(qor_time_t time);
BASALT_API int qor_time_day(qor_time_t time);
BASALT_API int qor_time_day_of_week(qor_time_t time);
BASALT_API int qor_time_hour(qor_time_t time);
BASALT_API int qor_time_minutes(qor_time_t time);
BASALT_API int qor_time_seconds(qor_time_t time);
BASALT_API int qor_time_date(qor_time_t time);
BASALT_API int qor_time_compare(qor_time_t a, qor_time_t b);
BASALT_API int qor_time_reverse_compare(qor_time_t a, qor_time_t b);
BASALT_API const char* qor_time_string(qor_time_t time);
BASALT_API const char* qor_time_string_format(qor_time_t time, const char* pattern);
BASALT_API void qor_time_diff(qor_time_t time, qor_time_t since, int* years, int* months, int* days, int* hours,
                              int* minutes, int* seconds);
BASALT_API void* qor_time_object(qor_time_t time);
BASALT_API qor_time_t qor_time_create_from_object(void* object);

// Arrays.
BASALT_API void* qor_array_object_at_index(qor_array_t array, unsigned int index);
BASALT_API const char* qor_array_str_at_index(qor_array_t array, unsigned int index);
BASALT_API int qor_array_int_at_index(qor_array_t array, unsigned int index);
BASALT_API void qor_array_free(qor_array_t array);

#ifdef __cplusplus
}
#endif

#endif
