#pragma once

// Purpose labels of device signatures. The signed bytes are label, one zero byte, payload; the
// device and the identity server must agree on these exact ASCII texts.
namespace varnok::labels {
inline constexpr char kEnrolDevice[] = "varnok-enrol-device"; // 19 bytes
inline constexpr char kLoginProof[] = "varnok-login-proof";   // 18 bytes
static_assert(sizeof(kEnrolDevice) - 1 == 19);
static_assert(sizeof(kLoginProof) - 1 == 18);
} // namespace varnok::labels
