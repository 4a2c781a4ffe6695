#include "LdMisnote.h"

#include "Tagmill.h"

// The texts come from the DICOM library itself: nothing is loaded by name.
extern "C" const char* misnote_get_code_as_string(int nCode) { return tagmill_code_text(nCode); }
