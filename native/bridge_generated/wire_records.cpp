/*
 * Flattens outgoing records into a Writer. No field names or tags are written, so the order of
 * calls is the format and must match the record table in op_table.h.
 */
#include "bridge_generated/wire_records.h"

#include "api/mls/failure.h"
#include "bridge_generated/codec.h"

namespace qm {

namespace {

// Writes a presence flag, then the value only if there is one; an absent field takes up just the
// flag.
template <class T, class F> void optional(Writer& out, const std::optional<T>& v, F&& writeValue) {
    out.boolean(v.has_value());
    if (v)
        writeValue(*v);
}

} // namespace

void write(Writer& out, const MlsReceived& r) {
    out.i32(static_cast<int32_t>(r.kind));
    optional(out, r.sender, [&](const std::string& s) { out.text(s); });
    optional(out, r.plaintext, [&](const Bytes& b) { out.bytes(b); });
    optional(out, r.epoch, [&](int32_t e) { out.i32(e); });
}

void write(Writer& out, const MlsOutgoing& o) {
    out.bytes(o.commit);
    optional(out, o.welcome, [&](const Bytes& b) { out.bytes(b); });
}

void write(Writer& out, const std::vector<MlsMember>& members) {
    // The item count goes first, so an empty list is a lone 0.
    out.i32(static_cast<int32_t>(members.size()));
    for (const MlsMember& m : members) {
        out.text(m.identity);
        out.bytes(m.signatureKey);
    }
}

void write(Writer& out, const CallKey& k) {
    out.bytes(k.key.view());
    out.i32(k.epoch);
}

int32_t epochForWire(uint64_t epoch) {
    // 2147483647 still passes; 2147483648 would turn negative in the cast.
    if (epoch >= 2'147'483'648ull)
        throw MlsFailure(MlsFailureKind::internal, "epoch beyond 32 bits");
    return static_cast<int32_t>(epoch);
}

} // namespace qm
