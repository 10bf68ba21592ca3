// Where each task type sends its request and which application id and
// signing key sign it, for a product key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvid {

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

}  // namespace tolvid
