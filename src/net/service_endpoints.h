// Where each task type sends its request and which application id and
// signing key sign it, for a product key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvid {

class CDeploySettings;

// The endpoint of `type` for the product key up to and including its "?"
// (catalogue files: the whole URL), in its first- or second-attempt form;
// empty for a type without an endpoint, a host missing from the settings, or
// a product key that cannot name a host (only ASCII letters, digits and "-"
// may be put into a host name).
std::u16string EndpointUrl(int32_t type, std::u16string_view product_key, bool first_attempt);

// The application id ("appkey") of `type` for the product key; empty for a
// type without a service or a product key without a row.
std::u16string ApplicationId(int32_t type, std::u16string_view product_key);

// The signing key of `type` for the product key, from the deployment
// settings; empty where ApplicationId is empty.
std::u16string SigningKey(int32_t type, std::u16string_view product_key);

// EndpointUrl and SigningKey from the given settings rather than the current
// ones.
std::u16string EndpointUrl(const CDeploySettings& settings, int32_t type,
                           std::u16string_view product_key, bool first_attempt);
std::u16string SigningKey(const CDeploySettings& settings, int32_t type,
                          std::u16string_view product_key);

// Whether the endpoint, application id and signing key of `type` follow from
// the settings, the product key and the attempt alone: true for a service
// call, false for a catalogue file (its path names the active editions).
bool IsServiceCall(int32_t type);

}  // namespace tolvid
