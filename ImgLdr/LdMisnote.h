// The plug-in's error-text export: the text of a DICOM library result code.
#pragma once

extern "C" {
// The text of a Tagmill result code (static, owned by Tagmill); never null,
// unknown codes answer Tagmill's text for an unknown code.
__attribute__((visibility("default"))) const char* misnote_get_code_as_string(int nCode);
}
