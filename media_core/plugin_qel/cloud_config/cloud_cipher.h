// AES-256-GCM through the Java platform's cryptography provider (javax.crypto), which both the
// device and the host have, and base64 helpers. The reply's nonce is the GCM nonce (12 bytes);
// the 16-byte tag follows the ciphertext. Thread-safe; attaches the calling thread for the call.
#ifndef MEDIA_CORE_PLUGIN_QEL_CLOUD_CONFIG_CLOUD_CIPHER_H_
#define MEDIA_CORE_PLUGIN_QEL_CLOUD_CONFIG_CLOUD_CIPHER_H_

#include <jni.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cloud_cipher {

// Once, at load (later calls answer the first result): finds the javax.crypto classes and
// methods the cipher calls. False when any is missing; AesGcm then fails.
bool LoadCipherClasses(JNIEnv* env);

// False on any failure (bad key or nonce size, a tag that does not verify, no JVM, classes not
// loaded).
bool AesGcm(bool encrypt, const std::vector<uint8_t>& key, const std::vector<uint8_t>& nonce,
            const std::string& input, std::string* output);

std::string Base64Encode(const std::string& bytes);
// False for characters outside the alphabet.
bool Base64Decode(const std::string& text, std::string* bytes);
// False unless `hex` is an even number of hexadecimal digits.
bool HexDecode(const std::string& hex, std::vector<uint8_t>* bytes);

}  // namespace cloud_cipher

#endif  // MEDIA_CORE_PLUGIN_QEL_CLOUD_CONFIG_CLOUD_CIPHER_H_
