#pragma once
// Single-byte encodings expat does not know itself (windows-1252, iso-8859-2 ... 16, ...).
#include <expat.h>

namespace zelvo::epg {

// XML_UnknownEncodingHandler: fills the byte map from the platform's converter.
int XMLCALL single_byte_encoding_handler(void* data, const XML_Char* name, XML_Encoding* info);

}  // namespace zelvo::epg
