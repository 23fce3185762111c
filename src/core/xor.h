// Decryption of the encrypted IDS and 2DA text resources some games ship:
// a 0xFF 0xFF marker, then the text combined with a 64-byte key.
#pragma once

#include <string>
#include <string_view>

namespace tavik::xorcrypt {

// True when the data is longer than 2 bytes and starts with 0xFF 0xFF.
bool is_encrypted(std::string_view bytes);
// The text after the marker, each byte i combined by exclusive-or with key
// entry i mod 64. REQUIRES: is_encrypted(bytes).
std::string decrypt_text(std::string_view bytes);

}  // namespace tavik::xorcrypt
