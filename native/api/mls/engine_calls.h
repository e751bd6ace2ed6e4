#pragma once

// How the engine's refusals become device failures: protocol, crypto and decode refusals are
// the engine's description under the operation's kind, its internal errors are faults.

#include "api/mls/failure.h"
#include "bridge_generated/fault.h"
#include "mls/codec/tls_codec.h"
#include "mls/common/bytes.h"

#include <string>

namespace qm {

[[noreturn]] inline void failAs(MlsFailureKind kind, const std::string& detail) {
    if (kind == MlsFailureKind::internal)
        failInternal(detail);
    failRejected(detail);
}

// kind is rejected or internal.
template <class F> auto engineCall(MlsFailureKind kind, F&& call) -> decltype(call()) {
    try {
        return call();
    } catch (const mls::ProtocolError& e) {
        failAs(kind, e.reason() + ": " + e.what());
    } catch (const mls::CryptoError& e) {
        failAs(kind, e.reason() + ": " + e.what());
    } catch (const mls::DecodeError& e) {
        failAs(kind, std::string("decode: ") + e.what());
    } catch (const mls::InternalError& e) {
        raiseFault(e.what());
    }
}

} // namespace qm
