#!/usr/bin/env python3
"""Independent computation of the values that pin the fixed labels: the call-key exporter,
attachment blobs under a chosen key and nonce prefix, and a sealed state header. Uses hashlib,
hmac and python3-cryptography's AESGCM; the C++ tests assert its output."""
import hashlib
import hmac

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

STATE_LABEL = b"quillmoor-mls-state-v1"
CALL_LABEL = b"quillmoor-call-v1"
CHUNK_LABEL = b"chnk"
FINAL_LABEL = b"last"


def varint(n: int) -> bytes:  # RFC 9420 variable-length integer (lengths below 2^14 here)
    return bytes([n]) if n < 64 else (0x4000 | n).to_bytes(2, "big")


def hkdf_expand(prk: bytes, info: bytes, length: int) -> bytes:
    out, t, i = b"", b"", 1
    while len(out) < length:
        t = hmac.new(prk, t + info + bytes([i]), hashlib.sha256).digest()
        out += t
        i += 1
    return out[:length]


def expand_with_label(secret: bytes, label: bytes, context: bytes, length: int) -> bytes:
    full = b"MLS 1.0 " + label
    info = length.to_bytes(2, "big") + varint(len(full)) + full + varint(len(context)) + context
    return hkdf_expand(secret, info, length)


def mls_exporter(exporter_secret: bytes, label: bytes, context: bytes, length: int) -> bytes:
    derived = expand_with_label(exporter_secret, label, b"", 32)
    return expand_with_label(derived, b"exported", hashlib.sha256(context).digest(), length)


def bucket_for(n: int) -> int:
    f = 541.0
    while int(f) < n + 8:
        f *= 1.05
    return int(f)


def seal_attachment(plaintext: bytes, key: bytes, prefix: bytes) -> bytes:
    b = bucket_for(len(plaintext))
    padded = len(plaintext).to_bytes(8, "big") + plaintext + bytes(b - 8 - len(plaintext))
    chunks = [padded[i:i + 65536] for i in range(0, b, 65536)]
    gcm = AESGCM(key)
    out = b"\x01" + prefix
    for i, c in enumerate(chunks):
        label = FINAL_LABEL if i == len(chunks) - 1 else CHUNK_LABEL
        out += gcm.encrypt(prefix + i.to_bytes(8, "big"), c, label)
    return out


KEY = bytes(range(32))
PREFIX = bytes([0xA0, 0xA1, 0xA2, 0xA3])

call_key = mls_exporter(bytes(range(32)), CALL_LABEL, b"call-1", 32).hex()
assert call_key == "cfa5a7b6880d9908a14d82680342c6df716cf32caa99dd01cc05096acb7d8185", call_key

hello = seal_attachment(b"hello", KEY, PREFIX)
assert len(hello) == 562
assert hashlib.sha256(hello).hexdigest() == \
    "abd53a0c09ade1ea36273366cd1eed51cde9bea01912dd81829188ecabd376e1"

two = seal_attachment(b"a" * 65528, KEY, PREFIX)
assert len(two) == 67791
assert hashlib.sha256(two).hexdigest() == \
    "a7d51684e513dab9a3a7ebdf35922381c8db07c1ec1fdba1bd0e33b6091bb0d1"

sealed = bytes.fromhex("01000102030405060708090a0b164f9b5796d4dbd28297e2f0194569e110ffebd13ad5")
assert AESGCM(KEY).decrypt(sealed[1:13], sealed[13:], STATE_LABEL) == b"QMMLS1"

print("call key:", call_key)
print("hello blob:", len(hello), hashlib.sha256(hello).hexdigest())
print("two-chunk blob:", len(two), hashlib.sha256(two).hexdigest())
