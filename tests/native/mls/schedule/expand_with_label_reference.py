#!/usr/bin/env python3
"""Independent value for ExpandWithLabel with a 4 KiB context, from hmac/hashlib only.

The test expand_with_label_test.cpp holds the printed constant; run this to recompute it.
"""
import hashlib
import hmac


def varint(n):
    if n < 1 << 6:
        return bytes([n])
    if n < 1 << 14:
        return (0x4000 | n).to_bytes(2, "big")
    return (0x80000000 | n).to_bytes(4, "big")


def opaque(b):
    return varint(len(b)) + b


def hkdf_expand(prk, info, length):
    out, block, counter = b"", b"", 1
    while len(out) < length:
        block = hmac.new(prk, block + info + bytes([counter]), hashlib.sha256).digest()
        out += block
        counter += 1
    return out[:length]


def expand_with_label(secret, label, context, length):
    kdf_label = length.to_bytes(2, "big") + opaque(b"MLS 1.0 " + label) + opaque(context)
    return hkdf_expand(secret, kdf_label, length)


secret = bytes(range(32))
context = bytes((i * 7 + 3) & 0xFF for i in range(4096))
print(expand_with_label(secret, b"big context", context, 80).hex())
