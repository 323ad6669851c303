// Text helpers of the front end for blank-padded fixed-length fields, the
// form in which the host hands over names and values.
#ifndef NODRIX_QUILLET_NDXSTR_H
#define NODRIX_QUILLET_NDXSTR_H

#include <cstdint>

// Copies min(srcLen, dstLen) bytes of src to dst (the areas may overlap) and
// fills the rest of dst with blanks. A negative dstLen of -L-1 asks for a
// C string instead: at most L bytes are copied and a NUL ends them. A null
// src gives a blank-filled dst (an empty string for the negative form).
// Returns the number of bytes copied.
int32_t Str_CopyPad(const char* src, int32_t srcLen, char* dst, int32_t dstLen);

// 1 when each of the len bytes of buf equals c (also for len 0), else 0.
int32_t Str_AllChar(const char* buf, int32_t len, char c);

// Position of the first occurrence of text[0..textLen) in buf[0..len), or
// -1 when absent. An empty text is found at 0.
int32_t Str_Find(const char* buf, int32_t len, const char* text, int32_t textLen);

// Length of buf[0..len) without its trailing blanks.
int32_t Str_TrimLen(const char* buf, int32_t len);

#endif
