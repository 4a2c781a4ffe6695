// Character and string helpers over the 8-bit Western code page.
//
// Every size argument counts the characters written before the terminator,
// so a buffer must hold one byte more.
#ifndef BASALT_QORSTR_H
#define BASALT_QORSTR_H

#include "BasaltExport.h"

#ifdef __cplusplus
extern "C" {
#endif

// Declares C functions that classify and convert single characters and that copy, compare and edit
// strings of them. Characters pass as unsigned values, so codes from 128 up stay positive.
// Functions such as qorstr_lwr and qorstr_strip edit the caller's text in place, while the forms
// with an out argument write to a separate buffer.
BASALT_API unsigned char qorchar_is_ascii(unsigned char c);
BASALT_API unsigned char qorchar_is_alpha(unsigned char c);
BASALT_API unsigned char qorchar_is_upper(unsigned char c);
BASALT_API unsigned char qorchar_is_lower(unsigned char c);
BASALT_API unsigned char qorchar_is_alnum(unsigned char c);
BASALT_API unsigned char qorchar_is_punct(unsigned char c);
BASALT_API unsigned char qorchar_is_space(unsigned char c);
BASALT_API unsigned char qorchar_is_print(unsigned char c);
BASALT_API unsigned char qorchar_to_upper(unsigned char c);
BASALT_API unsigned char qorchar_to_lower(unsigned char c);
BASALT_API int qorchar_sort_order(unsigned char c);
BASALT_API const char* qorchar_to_ascii(unsigned char c);

// One character can become up to three, so out may need three times the length of text.
BASALT_API char* qorstr_to_ascii(char* out, const char* text, int size);
BASALT_API unsigned char qorstr_is_ascii(const char* text);
BASALT_API char* qorstr_dup(const char* text);
BASALT_API char* qorstr_cpy(char* out, const char* text, int size);
BASALT_API char* qorstr_cat(char* out, const char* text, int size);
BASALT_API int qorstr_len(const char* text);
BASALT_API int qorstr_cmp(const char* a, const char* b);
BASALT_API int qorstr_ncmp(const char* a, const char* b, int count);
BASALT_API unsigned char qorstr_equ(const char* a, const char* b);
BASALT_API int qorstr_icmp(const char* a, const char* b);
BASALT_API int qorstr_nicmp(const char* a, const char* b, int count);
// Mode 1 ignores spaces and punctuation; any other mode compares every character.
BASALT_API int qorstr_loose_cmp(const char* a, const char* b, int mode);
BASALT_API char* qorstr_lwr(char* text);
BASALT_API char* qorstr_upr(char* text);
BASALT_API char* qorstr_xlwr(char* out, const char* text, int size);
BASALT_API char* qorstr_xupr(char* out, const char* text, int size);
BASALT_API const char* qorstr_from_bool(unsigned char value);
// Returns 1 when the text was recognized, whatever its value; read out only then.
BASALT_API unsigned char qorstr_to_bool(const char* text, unsigned char* out);
BASALT_API char* qorstr_set(char* text, char c);
BASALT_API int qorstr_fill(char* buffer, char c, int count);
// The buffer must hold width + 1 bytes, however short its text is.
BASALT_API char* qorstr_pad(char* buffer, int width);
BASALT_API char* qorstr_trim(char* text);
// The result points into text and is null when there is nothing but white space.
BASALT_API char* qorstr_firstchar(char* text);
BASALT_API char* qorstr_lastchar(char* text);
BASALT_API char* qorstr_leftjust(char* text);
BASALT_API char* qorstr_rightjust(char* text);
BASALT_API char* qorstr_normalize(char* text);
BASALT_API char* qorstr_strip(char* text);
BASALT_API unsigned char qorstr_has_white_space(const char* text);
BASALT_API unsigned char qorstr_has_non_white_space(const char* text);

#ifdef __cplusplus
}
#endif

#endif
