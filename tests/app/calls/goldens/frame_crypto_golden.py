#!/usr/bin/env python3
"""Independent computation of the call frame keys and one sealed VP8 delta frame, with
python3-cryptography's HKDF, PBKDF2 and AESGCM. The C++ frame crypto tests assert its output."""
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

CALL_KEY = bytes(range(32))
DIRECT_SALT = b"varnok-call-e2ee1"
GROUP_SALT = b"varnok-group-call-e2ee1"


def direct_key(call_key: bytes, salt: bytes) -> bytes:
    return HKDF(algorithm=hashes.SHA256(), length=16, salt=salt, info=bytes(128)).derive(call_key)


def group_key(call_key: bytes, salt: bytes) -> bytes:
    return PBKDF2HMAC(algorithm=hashes.SHA256(), length=16, salt=salt,
                      iterations=100_000).derive(call_key)


def seal(key: bytes, frame: bytes, header: int, iv: bytes, index: int) -> bytes:
    clear = frame[:header]
    sealed = AESGCM(key).encrypt(iv, frame[header:], clear)  # ciphertext || tag
    return clear + sealed + iv + bytes([len(iv), index])


assert len(DIRECT_SALT) == 17 and len(GROUP_SALT) == 23
print("direct key:", direct_key(CALL_KEY, DIRECT_SALT).hex())
print("group key:", group_key(CALL_KEY, GROUP_SALT).hex())
print("direct key, salt Y*17:", direct_key(CALL_KEY, b"Y" * 17).hex())
print("group key, salt X*23:", group_key(CALL_KEY, b"X" * 23).hex())
delta = bytes.fromhex("310200") + bytes(range(16))
iv = bytes.fromhex("010203040000000000000007")
print("sealed delta:", seal(direct_key(CALL_KEY, DIRECT_SALT), delta, 3, iv, 5).hex())
