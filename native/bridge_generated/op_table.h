/* The interface description shared by the library and the app's binding: one entry per
 * operation, then the records that cross. Both sides derive the interface-shape number from
 * this text, so they match by construction. Plain C up to the C++ section. */
#ifndef QUILLMOOR_MLS_OP_TABLE_H
#define QUILLMOOR_MLS_OP_TABLE_H

#include <stdint.h>

/* QM_OP(id, name, "arguments in wire order", "result") */
#define QM_OP_TABLE(QM_OP)                                                                         \
    QM_OP(1, MlsDevice_add_members, "device, group_id: text, key_packages: list<bytes>",           \
          "MlsOutgoing")                                                                           \
    QM_OP(2, MlsDevice_call_key, "device, group_id: text, call_id: text", "CallKey")               \
    QM_OP(3, MlsDevice_confirm_commit, "device, group_id: text", "i32")                            \
    QM_OP(4, MlsDevice_create, "identity: text", "device")                                         \
    QM_OP(5, MlsDevice_create_group, "device, group_id: text", "none")                             \
    QM_OP(6, MlsDevice_discard_commit, "device, group_id: text", "none")                           \
    QM_OP(7, MlsDevice_encrypt, "device, group_id: text, plaintext: bytes", "bytes")               \
    QM_OP(8, MlsDevice_epoch, "device, group_id: text", "i32")                                     \
    QM_OP(9, MlsDevice_export_state, "device, key: bytes", "bytes")                                \
    QM_OP(10, MlsDevice_forget_group, "device, group_id: text", "none")                            \
    QM_OP(11, MlsDevice_group_ids, "device", "list<text>")                                         \
    QM_OP(12, MlsDevice_identity, "device", "text")                                                \
    QM_OP(13, MlsDevice_join, "device, welcome: bytes", "text")                                    \
    QM_OP(14, MlsDevice_key_packages, "device, count: u32", "list<bytes>")                         \
    QM_OP(15, MlsDevice_last_resort_key_package, "device", "bytes")                                \
    QM_OP(16, MlsDevice_members, "device, group_id: text", "list<MlsMember>")                      \
    QM_OP(17, MlsDevice_process, "device, group_id: text, message: bytes", "MlsReceived")          \
    QM_OP(18, MlsDevice_remove_members, "device, group_id: text, identities: list<text>",          \
          "MlsOutgoing")                                                                           \
    QM_OP(19, MlsDevice_restore, "state: bytes, key: bytes", "device")                             \
    QM_OP(20, MlsDevice_signature_public_key, "device", "bytes")                                   \
    QM_OP(21, backup_open_chunk,                                                                   \
          "key: bytes, index: u64, associated_data: bytes, sealed_chunk: bytes", "bytes")          \
    QM_OP(22, backup_seal_chunk,                                                                   \
          "key: bytes, index: u64, associated_data: bytes, plaintext: bytes", "bytes")             \
    QM_OP(23, decrypt_attachment, "key: bytes, digest: bytes, blob: bytes", "bytes")               \
    QM_OP(24, decrypt_attachment_file,                                                             \
          "key: bytes, digest: bytes, input_path: text, output_path: text", "u64")                 \
    QM_OP(25, encrypt_attachment, "plaintext: bytes", "SealedAttachment")                          \
    QM_OP(26, encrypt_attachment_file, "input_path: text, output_path: text",                      \
          "SealedAttachmentFile")                                                                  \
    QM_OP(27, init_app, "", "none")                                                                \
    QM_OP(28, open_bytes, "key: bytes, associated_data: bytes, sealed: bytes", "bytes")            \
    QM_OP(29, safety_number,                                                                       \
          "identifier_a: text, keys_a: list<bytes>, identifier_b: text, keys_b: list<bytes>",      \
          "text")                                                                                  \
    QM_OP(30, seal_bytes, "key: bytes, associated_data: bytes, plaintext: bytes", "bytes")

/* QM_RECORD(name, "fields in wire order"); enumerations list their values in index order. */
#define QM_RECORD_TABLE(QM_RECORD)                                                                 \
    QM_RECORD(MlsFailure, "kind: MlsFailureKind, message: text")                                   \
    QM_RECORD(MlsFailureKind, "enum unknownGroup, malformed, rejected, internal, state")           \
    QM_RECORD(MlsReceived, "kind: MlsReceivedKind, sender: optional<text>, "                       \
                           "plaintext: optional<bytes>, epoch: optional<i32>")                     \
    QM_RECORD(MlsReceivedKind, "enum application, commit, proposal, ownEcho, removed")             \
    QM_RECORD(MlsOutgoing, "commit: bytes, welcome: optional<bytes>")                              \
    QM_RECORD(MlsMember, "identity: text, signature_key: bytes")                                   \
    QM_RECORD(CallKey, "key: bytes, epoch: i32")                                                   \
    QM_RECORD(SealedAttachment, "key: bytes, sha256: bytes, ciphertext: bytes")                    \
    QM_RECORD(SealedAttachmentFile, "key: bytes, sha256: bytes, size: u64")

// Token pasting forms the enumerator, so row 7 becomes QM_OP_MlsDevice_encrypt = 7; the argument
// and result texts are dropped here and matter only to the C++ tables below.
#define QM_OP_ID_ENUM(id, name, args, result) QM_OP_##name = id,
// The count is set by hand because an implicit enumerator after the last row would be 31. Adding
// an operation means changing it together with the end value in idsRunFromOne and, for a device
// operation, the bound in deviceOpsFirst.
enum QmOperationId { QM_OP_TABLE(QM_OP_ID_ENUM) QM_OP_COUNT = 30 };
#undef QM_OP_ID_ENUM

#ifdef __cplusplus
#include <bit>
#include <cstdint>
#include <string_view>

namespace qm_abi {

// One table row as data. The views point at string literals, which live for the whole program, so
// entries can be constexpr and copied freely.
struct OpEntry {
    int32_t id;
    std::string_view name;
    std::string_view args;
    std::string_view result;
};

// Structures and enumerations share this form: an enumeration is told apart only by the word
// "enum" at the start of its fields text. That text is hashed as written, so even a changed space
// gives another shape number.
struct RecordEntry {
    std::string_view name;
    std::string_view fields;
};

// Stringizing turns the bare name into text, and the trailing comma lets the rows expand straight
// into an array initializer.
#define QM_OP_ENTRY(id, name, args, result) OpEntry{id, #name, args, result},
inline constexpr OpEntry kOps[] = {QM_OP_TABLE(QM_OP_ENTRY)};
#undef QM_OP_ENTRY
// Same expansion for records, which carry no id; their place in the table is their only order.
#define QM_RECORD_ENTRY(name, fields) RecordEntry{#name, fields},
inline constexpr RecordEntry kRecords[] = {QM_RECORD_TABLE(QM_RECORD_ENTRY)};
#undef QM_RECORD_ENTRY

// Standard 32-bit FNV-1a parameters. Changing either one changes every shape number.
inline constexpr uint32_t kFnvOffset = 2166136261u;
inline constexpr uint32_t kFnvPrime = 16777619u;

// Passing the previous result as h continues a hash: hashing "b" from the hash of "a" equals
// hashing "ab" in one go. That lets shapeHash feed the canonical text in pieces, without building
// it in memory.
constexpr uint32_t fnv1a(std::string_view text, uint32_t h = kFnvOffset) {
    for (char c : text) {
        // The cast keeps a byte of 0x80 or above from being sign-extended where char is signed,
        // which would flip the upper 24 bits and make the result depend on the platform.
        h ^= static_cast<uint8_t>(c);
        // Unsigned multiplication wraps modulo 2^32, which the algorithm relies on.
        h *= kFnvPrime;
    }
    return h;
}

// Folds v into h as decimal text. Digits come out lowest first and are fed back in reverse: 27 is
// stored as '7', '2' and hashed as "27". v must not be negative, since the loop ends as soon as v
// is no longer above zero.
constexpr uint32_t fnv1aDecimal(int32_t v, uint32_t h) {
    char digits[12] = {};
    int n = 0;
    // The body runs before the test so that 0 still yields one digit.
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0);
    while (n > 0)
        h = fnv1a(std::string_view(&digits[--n], 1), h);
    return h;
}

// Canonical text: per operation "<id> <name>(<args>) -> <result>\n", then per record
// "<name> {<fields>}\n", then the suffix. Spelled out again independently in the tests.
constexpr uint32_t shapeHash(std::string_view suffix = {}) {
    // The first row contributes "1 MlsDevice_add_members(device, group_id: text, key_packages:
    // list<bytes>) -> MlsOutgoing" and a newline. Renaming, retyping or reordering anything in the
    // tables therefore changes the number.
    uint32_t h = kFnvOffset;
    for (const OpEntry& op : kOps) {
        h = fnv1aDecimal(op.id, h);
        h = fnv1a(" ", h);
        h = fnv1a(op.name, h);
        h = fnv1a("(", h);
        h = fnv1a(op.args, h);
        h = fnv1a(") -> ", h);
        h = fnv1a(op.result, h);
        h = fnv1a("\n", h);
    }
    // Records are folded in table order, and no check below fixes that order, so moving a row
    // changes the number without failing the build.
    for (const RecordEntry& r : kRecords) {
        h = fnv1a(r.name, h);
        h = fnv1a(" {", h);
        h = fnv1a(r.fields, h);
        h = fnv1a("}\n", h);
    }
    return fnv1a(suffix, h);
}

// The bits are kept as they are, so a hash of 2^31 or more shows up as a negative number. It is
// computed during compilation.
inline constexpr int32_t kShapeNumber = std::bit_cast<int32_t>(shapeHash());

// Compares each id with its position, which catches gaps, repeats and swapped rows.
constexpr bool idsRunFromOne() {
    int32_t expect = 1;
    for (const OpEntry& op : kOps)
        if (op.id != expect++)
            return false;
    // After 30 matching rows expect stands at 31; this also catches a row missing from or added to
    // the end, which the loop alone would accept.
    return expect == 31;
}

// The comparison is strict, so a duplicate name fails too. Capitals sort before small letters in
// byte order, which is why the MlsDevice_ names come ahead of backup_open_chunk.
constexpr bool namesAscend() {
    for (std::size_t i = 1; i < std::size(kOps); ++i)
        if (!(kOps[i - 1].name < kOps[i].name))
            return false;
    return true;
}

// Checks both directions: an id up to 20 without the prefix fails, and so does a prefixed name
// from 21 on. Row 21, backup_open_chunk, passes because both sides are false.
constexpr bool deviceOpsFirst() {
    for (const OpEntry& op : kOps)
        if ((op.id <= 20) != op.name.starts_with("MlsDevice_"))
            return false;
    return true;
}

// These checks sit in the header, so any C++ source that includes a broken table stops compiling.
static_assert(idsRunFromOne(), "operation ids must run 1..30 without gaps");
static_assert(namesAscend(), "operation ids must follow the ascending byte order of the names");
static_assert(deviceOpsFirst(), "the device operations must be ids 1..20");

} // namespace qm_abi
#endif

#endif
