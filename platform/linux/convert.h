// The Linux layer's own conversions, beneath MultiByteToWideChar and
// WideCharToMultiByte (same arguments, same results) but never made to fail by
// a test: the layer's file calls convert their names with these, so a test
// that fails a conversion fails one of the add-in's and nothing else.
#pragma once

#include "platform/linux/win32_compat.h"

int ConvertToWide(UINT codePage, DWORD flags, const char* source, int sourceLength, char16_t* target,
                  int targetUnits);
int ConvertToNarrow(UINT codePage, DWORD flags, const char16_t* source, int sourceLength, char* target,
                    int targetBytes, const char* defaultChar, BOOL* usedDefault);
