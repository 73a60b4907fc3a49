#pragma once
// The messaging account of the sandbox's customer-service assistant. The app's embedded sandbox and
// `kestro-sandbox` both let anyone write to it (the relay's bot answers), and a configuration that
// names a sandbox gives it as "assistantAccount".

#include "Platform/Core/Encoding.h"

#include <string>

namespace sandbox {

inline std::string assistantAccount()
{
    return core::md5Hex("assistant");
}

} // namespace sandbox
