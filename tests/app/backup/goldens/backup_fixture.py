#!/usr/bin/env python3
"""Writes the chat backup fixtures from the file layout alone, without the app's code.

  --write DIR   writes the fixture files into DIR
  --check DIR   compares the files in DIR with freshly made ones, byte for byte
  --big OUT     writes a code backup of a 1,048,577-byte plaintext (two chunks)

File: magic "VARNOKBK", version 1, KDF id, Argon2id m/t/p (BE32), KDF salt (16), file salt (32),
chunk size, chunk count (BE32), total (BE64), then a 16-byte AES-256-GCM tag over those 86 bytes
under nonce index 2^64-1; then the chunks, each sealed with associated data = the 102 header bytes,
BE32(index) and a last-chunk byte. Chunk key = HKDF-SHA256(backup key, file salt, chunk label).
"""

import hashlib
import hmac
import json
import struct
import sys
from pathlib import Path

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

CHUNK_LABEL = b"varnok-backup v1 chunks"
CODE_LABEL = b"varnok-backup v1 code"
CODE = "1234567890" * 6 + "12" + "69"
# Argon2id("password", "somesaltsomesalt", t 3, m 65536, p 1): computed elsewhere, see the test.
PASSWORD_KEY = bytes.fromhex("7664ad4ba1a3c999fcdd0991ffc2270f78302d2383233db5e7befc85d1bb1819")
TAG_INDEX = 2**64 - 1


def hkdf(ikm, salt, info, length=32):
    if not salt:
        salt = bytes(32)
    prk = hmac.new(salt, ikm, hashlib.sha256).digest()
    out, block, n = b"", b"", 1
    while len(out) < length:
        block = hmac.new(prk, block + info + bytes([n]), hashlib.sha256).digest()
        out += block
        n += 1
    return out[:length]


def code_key(code):
    number = int(code[:62])
    return hkdf(number.to_bytes(26, "big"), b"", CODE_LABEL)


def nonce(index):
    return bytes(4) + struct.pack(">Q", index)


def seal_file(backup_key, kdf, params, file_salt, plaintext, chunk_size):
    total = len(plaintext)
    count = max(1, -(-total // chunk_size))
    mem, passes, lanes, kdf_salt = params
    fields = b"VARNOKBK" + bytes([1, kdf]) + struct.pack(">III", mem, passes, lanes)
    fields += kdf_salt + file_salt + struct.pack(">IIQ", chunk_size, count, total)
    assert len(fields) == 86
    aead = AESGCM(hkdf(backup_key, file_salt, CHUNK_LABEL))
    header = fields + aead.encrypt(nonce(TAG_INDEX), b"", fields)
    out = bytearray(header)
    for i in range(count):
        piece = plaintext[i * chunk_size:(i + 1) * chunk_size]
        aad = header + struct.pack(">I", i) + bytes([1 if i == count - 1 else 0])
        out += aead.encrypt(nonce(i), piece, aad)
    assert len(out) == 102 + total + 16 * count
    return bytes(out)


def record(kind, obj, raw=b""):
    text = json.dumps(obj, separators=(",", ":"), ensure_ascii=False).encode()
    return bytes([kind]) + struct.pack(">I", len(text)) + text + struct.pack(">Q", len(raw)) + raw


def message(mid, sender, text, at, out, att=None):
    m = {"id": mid, "sender": sender, "text": text, "sent_at": at, "out": out, "status": "sent"}
    if att:
        m["att"] = att
    return m


PLAIN_ID = "0f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a"
BLOB_ID = "a1b2c3d4-e5f6-4a0b-9c1d-2e3f4a5b6c7d"
PLAIN_BYTES = bytes((i * 13 + 5) % 256 for i in range(700))
BLOB_BYTES = bytes((i * 31 + 7) % 256 for i in range(1500))


def attachment(media_id, size, name):
    return {"media_id": media_id, "key": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
            "sha256": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "size": size,
            "mime": "image/jpeg", "name": name}


def small_plaintext():
    manifest = {
        "format": 1,
        "account": "acct-alice",
        "created_at": "2026-03-01T10:00:00.000Z",
        "prefs": {"read_receipts": True, "typing": True, "muted": {"conv-direct": "forever"},
                  "pinned_chats": ["conv-group"]},
        "app": {"text_scale": 1.3, "wallpaper": 4, "animated_emoji": True},
        "profiles": {"others": {}},
    }
    members = [{"account_id": "acct-alice", "role": "member"},
               {"account_id": "acct-bob", "role": "member"}]
    direct = {
        "v": 1,
        "conversation": {"id": "conv-direct", "kind": "direct", "current_epoch": 2,
                         "members": members},
        "names": {"acct-bob": "Bob"},
        "messages": [
            message("m-1", "acct-alice", "Hi Bob \u00e9\u2603", "2026-02-28T09:00:00.000Z", True),
            message("m-2", "acct-bob", "Hello", "2026-02-28T09:01:00.000Z", False,
                    attachment(PLAIN_ID, 700, "a.jpg")),
        ],
    }
    group = {
        "v": 1,
        "conversation": {"id": "conv-group", "kind": "group", "current_epoch": 5,
                         "members": members + [{"account_id": "acct-carol", "role": "member"}]},
        "names": {"acct-bob": "Bob", "acct-carol": "Carol"},
        "title": "Weekend",
        "messages": [
            message("m-3", "acct-carol", "Photo", "2026-02-28T10:00:00.000Z", False,
                    attachment(BLOB_ID, 1500, "b.jpg")),
        ],
    }
    return (record(1, manifest) + record(2, direct) + record(2, group)
            + record(3, {"media_id": PLAIN_ID, "form": "plain"}, PLAIN_BYTES)
            + record(3, {"media_id": BLOB_ID, "form": "blob"}, BLOB_BYTES) + record(0, {}))


def big_plaintext():
    return bytes(i % 251 for i in range(1048577))


def fixtures():
    code_params = (0, 0, 0, bytes(16))
    pw_params = (65536, 3, 1, b"somesaltsomesalt")
    small = small_plaintext()
    return {
        "empty-code.varnokbackup":
            seal_file(code_key(CODE), 2, code_params, bytes(range(32)), b"", 1048576),
        "small-password.varnokbackup":
            seal_file(PASSWORD_KEY, 1, pw_params, bytes(range(32, 64)), small, 1024),
        "small-password.plain": small,
    }


def main(argv):
    if len(argv) != 3 or argv[1] not in ("--write", "--check", "--big"):
        print(__doc__)
        return 2
    if argv[1] == "--big":
        Path(argv[2]).write_bytes(seal_file(code_key(CODE), 2, (0, 0, 0, bytes(16)),
                                            bytes(range(64, 96)), big_plaintext(), 1048576))
        return 0
    folder = Path(argv[2])
    for name, data in fixtures().items():
        if argv[1] == "--write":
            (folder / name).write_bytes(data)
        elif (folder / name).read_bytes() != data:
            print("differs: " + name)
            return 1
    print("fixtures match" if argv[1] == "--check" else "fixtures written")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
