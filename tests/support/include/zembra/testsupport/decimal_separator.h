// The decimal separator of the host layer's number conversions, forced for a
// test. A test program that links zembra_testsupport_decimal_separator has
// DecimalSeparator and DigitGroupSeparator of its own, exported from it, which
// the host layer's conversions (TryParseNumber, CDbl, CStr, Format, ...) reach
// before the library's: while a separator is forced they answer it, with ','
// as the digit-group separator beside '.' and '.' beside ','; otherwise they
// pass the call on to the library's, which reads the user's locale. The
// shipping library knows nothing of it.
#pragma once

namespace zembra::testsupport {

// Forces '.' or ',' as the decimal separator; 0 gives the locale's back.
// Thread-safe.
void ForceDecimalSeparator(char separator);

} // namespace zembra::testsupport
