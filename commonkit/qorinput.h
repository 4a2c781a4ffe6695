// Console line reader with typed readers, directives, tokens, recording and playback.
#ifndef BASALT_QORINPUT_H
#define BASALT_QORINPUT_H

#include <stdint.h>
#include <stdio.h>

#include "BasaltExport.h"

#ifdef __cplusplus
extern "C" {
#endif

// The stream answers are read from: null until first use, then standard
// input, or the playback file while a playback runs.
BASALT_API extern FILE* qorinput_Input_fp;

BASALT_API unsigned char input(char* buffer);
BASALT_API unsigned char input_nonblank(char* buffer);
BASALT_API unsigned char input_default(char* buffer, const char* defaultText);
BASALT_API unsigned char input_bit(void);
BASALT_API unsigned char input_byte(unsigned char* out);
BASALT_API unsigned char input_int(int* out);
BASALT_API unsigned char input_uint(unsigned int* out);
BASALT_API unsigned char input_int16(uint16_t* out);
BASALT_API unsigned char input_long(long* out);
BASALT_API unsigned char input_ulong(unsigned long* out);
BASALT_API unsigned char input_char(char* out);
BASALT_API unsigned char input_upchar(char* out);
BASALT_API const char* input_get_prompt(void);
BASALT_API void input_set_prompt(const char* prompt);
BASALT_API unsigned char input_allow_blank(unsigned char allow);
BASALT_API unsigned char input_enable_token_mode(unsigned char enable);
BASALT_API void input_record_to_file(const char* fileName);
BASALT_API int input_playback_from_file(const char* fileName);
BASALT_API void input_playback_tokens_in_buffer(const char* text);
BASALT_API unsigned char input_is_empty(const char* text);
BASALT_API unsigned char input_is_blank(const char* text);
BASALT_API char* input_duplicate_string(const char* text);
BASALT_API void input_directives_help(void);

#ifdef __cplusplus
}
#endif

#endif
