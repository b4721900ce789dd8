// Specks and ruled lines that OCR reads as marks and letters.
#pragma once

#include <string>

namespace keelory::server::maintenance::invoices {

// Specks OCR reads around a line ("_ Falmouth Boat Electrics Ltd ~",
// "\u201CInvoice No: FBE-7731..", "replaced. - ee"): dropped from both ends. A
// full stop or colon closing a word is kept, and so is a closing bracket or
// percent sign.
std::string strip_specks(std::string text);

// Whether OCR has left marks inside the text that no typed line has: curly
// quotes, bars, bullets, or fragments such as "oe" between words.
bool has_ocr_specks(const std::string& text);

}  // namespace keelory::server::maintenance::invoices
