#!/usr/bin/env python3
"""The publisher's key and the signature of update archives, with Debian's openssl.

  update_signing.py new-key KEY            makes a P-256 private key (PEM, mode 600)
  update_signing.py public-key KEY         prints its public point, X then Y, in hex
  update_signing.py sign ARCHIVE KEY VERSION
                                           signs the archive in place as release VERSION;
                                           refuses when the viewer it carries (vexora.exe)
                                           names another version
  update_signing.py verify ARCHIVE KEY     exit 0 when the archive carries KEY's signature;
                                           prints the version it names

An archive's signature is its ZIP comment: "vexora-signature-2:", the release's version
(one to four decimal parts of at most 65535, joined by dots), ":" and the ECDSA signature
(r then s, 32 bytes each) in 128 lowercase hex digits, over the SHA-256 of every byte
before the digits: the end record with its comment length, the tag and the version
included. The updater checks it against the public key built into it, and applies the
archive only when that version is newer than the installed release, and when the viewer
inside names that very version: a release signed with a wrong version would otherwise make
every older release look new again.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

TAG = b"vexora-signature-2:"
DIGITS = 128
END_RECORD = b"PK\x05\x06"
END_RECORD_BYTES = 22
# SubjectPublicKeyInfo of an uncompressed P-256 point: id-ecPublicKey, prime256v1, 04 X Y.
P256_SPKI_PREFIX = bytes.fromhex("3059301306072a8648ce3d020106082a8648ce3d030107034200")


def fail(message):
    sys.exit(f"update_signing: {message}")


def openssl(*args, data=None):
    result = subprocess.run(["openssl", *args], input=data, capture_output=True)
    if result.returncode != 0:
        fail(f"openssl {' '.join(args)}: {result.stderr.decode(errors='replace').strip()}")
    return result.stdout


def public_point(key):
    spki = openssl("pkey", "-in", key, "-pubout", "-outform", "DER")
    if len(spki) != len(P256_SPKI_PREFIX) + 65 or not spki.startswith(P256_SPKI_PREFIX + b"\x04"):
        fail(f"{key} is not a P-256 key")
    return spki[len(P256_SPKI_PREFIX) + 1:]


def der_integers(der):
    """r and s of a DER ECDSA signature."""
    if der[0] != 0x30 or der[1] != len(der) - 2:
        fail("openssl gave no DER signature")
    values, i = [], 2
    while i < len(der):
        if der[i] != 0x02:
            fail("openssl gave no DER signature")
        length = der[i + 1]
        values.append(int.from_bytes(der[i + 2:i + 2 + length], "big"))
        i += 2 + length
    if len(values) != 2:
        fail("openssl gave no DER signature")
    return values


def der_integer(value):
    body = value.to_bytes(33, "big").lstrip(b"\x00") or b"\x00"
    if body[0] & 0x80:
        body = b"\x00" + body
    return bytes([0x02, len(body)]) + body


def new_key(key):
    if os.path.exists(key):
        fail(f"{key} exists already")
    old = os.umask(0o077)
    try:
        pem = openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256")
        with open(key, "wb") as out:
            out.write(pem)
    finally:
        os.umask(old)


def is_version(text):
    parts = text.split(".")
    return 1 <= len(parts) <= 4 and all(p.isascii() and p.isdigit() and len(p) <= 5 and int(p) <= 65535 for p in parts)


# The viewer at the top of the run directory, and the key of its version resource's
# ProductVersion text (UTF-16, as a version resource stores its strings).
VIEWER = "vexora.exe"
PRODUCT_VERSION_KEY = "ProductVersion".encode("utf-16-le") + b"\0\0"


def product_version_span(program):
    """Where the ProductVersion text of a Windows program's version resource lies (start, end),
    None when it has none. The value follows its key, aligned to four bytes, up to a UTF-16 NUL."""
    at = program.find(PRODUCT_VERSION_KEY)
    while at >= 0 and at % 2:
        at = program.find(PRODUCT_VERSION_KEY, at + 1)
    if at < 0:
        return None
    start = at + len(PRODUCT_VERSION_KEY)
    start += -start % 4
    end = start
    while end + 1 < len(program) and program[end:end + 2] != b"\0\0":
        end += 2
    return start, end


def product_version(program):
    """The ProductVersion text of a Windows program, None when it has none."""
    span = product_version_span(program)
    return None if span is None else program[span[0]:span[1]].decode("utf-16-le", "replace")


def version_parts(text):
    parts = [int(part) for part in text.split(".")]
    return parts + [0] * (4 - len(parts))


def check_viewer(archive, version):
    """Fails unless the viewer the archive carries, if any, names `version`."""
    try:
        with zipfile.ZipFile(archive) as opened:
            viewers = [info for info in opened.infolist() if info.filename.lower() == VIEWER]
            program = opened.read(viewers[-1]) if viewers else None
    except (zipfile.BadZipFile, OSError) as error:
        fail(f"{archive} cannot be read as an archive: {error}")
    if program is None:
        return
    named = product_version(program)
    if named is None or not is_version(named) or version_parts(named) != version_parts(version):
        fail(f"{archive}: {VIEWER} inside names version {named!r}, not {version}: not signed")


def sign(archive, key, version):
    if not is_version(version):
        fail(f"{version!r} is not a version (one to four numbers up to 65535, joined by dots)")
    check_viewer(archive, version)
    sign_unchecked(archive, key, version)


def sign_unchecked(archive, key, version):
    """Signs without looking inside: only for the tests' archives of a publisher's mistake."""
    data = bytearray(open(archive, "rb").read())
    end = len(data) - END_RECORD_BYTES
    if end < 0 or data[end:end + 4] != END_RECORD or data[-2:] != b"\x00\x00":
        fail(f"{archive} does not end in an end record without a comment (signed already?)")
    named = TAG + version.encode() + b":"
    data[-2:] = struct.pack("<H", len(named) + DIGITS)
    data += named
    r, s = der_integers(openssl("dgst", "-sha256", "-sign", key, data=bytes(data)))
    data += (r.to_bytes(32, "big") + s.to_bytes(32, "big")).hex().encode()
    temporary = archive + ".signing"
    with open(temporary, "wb") as out:
        out.write(data)
    os.replace(temporary, archive)


def verify(archive, key):
    """The version the archive names when KEY signed it, None otherwise."""
    data = open(archive, "rb").read()
    tag = data.rfind(TAG)
    colon = len(data) - DIGITS - 1
    end = tag - END_RECORD_BYTES
    if (tag < 0 or colon < tag or data[colon:colon + 1] != b":" or end < 0 or data[end:end + 4] != END_RECORD
            or data[end + 20:end + 22] != struct.pack("<H", len(data) - tag)):
        return None
    version = data[tag + len(TAG):colon].decode("ascii", "replace")
    digits = data[colon + 1:].decode("ascii", "replace")
    if not is_version(version) or any(c not in "0123456789abcdef" for c in digits):
        return None
    raw = bytes.fromhex(digits)
    der = der_integer(int.from_bytes(raw[:32], "big")) + der_integer(int.from_bytes(raw[32:], "big"))
    der = bytes([0x30, len(der)]) + der
    with tempfile.TemporaryDirectory() as folder:
        public = os.path.join(folder, "public.pem")
        signature = os.path.join(folder, "signature.der")
        openssl("pkey", "-in", key, "-pubout", "-out", public)
        open(signature, "wb").write(der)
        result = subprocess.run(["openssl", "dgst", "-sha256", "-verify", public, "-signature", signature],
                                input=data[:-DIGITS], capture_output=True)
    return version if result.returncode == 0 else None


def main(argv):
    if len(argv) == 2 and argv[0] == "new-key":
        new_key(argv[1])
    elif len(argv) == 2 and argv[0] == "public-key":
        print(public_point(argv[1]).hex())
    elif len(argv) == 4 and argv[0] == "sign":
        sign(argv[1], argv[2], argv[3])
    elif len(argv) == 3 and argv[0] == "verify":
        version = verify(argv[1], argv[2])
        if version is None:
            fail(f"{argv[1]} does not carry the signature of {argv[2]}")
        print(version)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
