#!/usr/bin/env python3
"""Independent computation of safety numbers with hashlib; the C++ tests assert its output."""
import hashlib


def side_digits(identifier: str, keys: list[bytes]) -> str:
    block = b"".join(len(k).to_bytes(4, "big") + k for k in sorted(set(keys)))
    h = hashlib.sha512(b"\x00\x00" + block + identifier.encode("utf-8")).digest()
    for _ in range(5199):
        h = hashlib.sha512(h + block).digest()
    return "".join("%05d" % (int.from_bytes(h[i * 5:i * 5 + 5], "big") % 100000) for i in range(6))


def safety_number(id_a, keys_a, id_b, keys_b) -> str:
    a, b = side_digits(id_a, keys_a), side_digits(id_b, keys_b)
    return a + b if a <= b else b + a


A = ("11111111-2222-4333-8444-555555555555", [bytes(range(32)), b"\xff" * 32])
B = ("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee", [b"\x42" * 32])

assert side_digits(*A) == "148062340106134319001036128621"
assert side_digits(*B) == "309151954590562862027000732290"
assert side_digits("x", []) == "703664027473407300839411638176"
assert safety_number(*A, *B) == safety_number(*B, *A)
assert safety_number(A[0], list(reversed(A[1])) + [A[1][0]], *B) == safety_number(*A, *B)

print("A with B:", safety_number(*A, *B))
# Keys of different lengths, one a prefix of another, and a non-ASCII identifier.
C = ("ünïcode-id", [b"\x01\x02", b"\x01", b"\x01\x02\x03", b""])
print("C alone:", side_digits(*C))
print("C with x:", safety_number(*C, "x", []))
