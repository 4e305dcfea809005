#!/usr/bin/env python3
"""Checks an unpacked release folder as a Windows user meets it:
   check_package.py UNPACKED_DIR ZIP_NAME TESTED_EXE README_TEMPLATE
- exactly Tavo.exe, readme.txt and LICENSE.txt, nothing else;
- Tavo.exe byte-identical to the exe the tests ran (TESTED_EXE);
- readme.txt and LICENSE.txt: UTF-8, CR LF line ends only; the readme with a
  byte-order mark and the template's text;
- the version the readme names (its title and its newest history entry) and
  the zip's name are the version resource's, read from the unpacked Tavo.exe."""
import re
import struct
import sys
from pathlib import Path

failures = []


def check(ok, message):
    if not ok:
        failures.append(message)


def rva_to_offset(sections, rva):
    for virtual_address, size, raw_offset in sections:
        if virtual_address <= rva < virtual_address + size:
            return rva - virtual_address + raw_offset
    raise ValueError(f"RVA {rva:#x} is in no section")


def version_resource(exe):
    """The VS_VERSIONINFO bytes of a PE file (first name, first language)."""
    pe = struct.unpack_from("<I", exe, 0x3C)[0]
    if exe[pe : pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections_count, optional_size = struct.unpack_from("<H12xH", exe, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", exe, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    resource_rva = struct.unpack_from("<I", exe, directories + 2 * 8)[0]
    sections = []
    for i in range(sections_count):
        size, virtual_address, raw_size, raw_offset = struct.unpack_from(
            "<IIII", exe, optional + optional_size + i * 40 + 8)
        sections.append((virtual_address, max(size, raw_size), raw_offset))
    base = rva_to_offset(sections, resource_rva)

    def entries(directory):
        named, ids = struct.unpack_from("<HH", exe, base + directory + 12)
        for i in range(named + ids):
            yield struct.unpack_from("<II", exe, base + directory + 16 + i * 8)

    def child(directory, wanted_id=None):
        for name, target in entries(directory):
            if wanted_id is None or name == wanted_id:
                return target & 0x7FFFFFFF
        raise ValueError("no version resource")

    RT_VERSION = 16
    leaf = child(child(child(0, RT_VERSION)))
    data_rva, data_size = struct.unpack_from("<II", exe, base + leaf)
    offset = rva_to_offset(sections, data_rva)
    return exe[offset : offset + data_size]


def parse_block(data, at):
    """One VS_VERSIONINFO-style block: key, value, children, end."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end : key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6 : key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if kind == 1 else value_length
    value = data[value_at : value_at + value_bytes]
    children, child_at = [], (value_at + value_bytes + 3) & ~3
    while child_at < end:
        block = parse_block(data, child_at)
        children.append(block)
        child_at = (block[3] + 3) & ~3
    return key, value, children, end


def version_fields(exe_path):
    key, fixed, children, _ = parse_block(version_resource(exe_path.read_bytes()), 0)
    if key != "VS_VERSION_INFO" or struct.unpack_from("<I", fixed)[0] != 0xFEEF04BD:
        raise ValueError("malformed version resource")
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", fixed, 8)
    as_text = lambda ms, ls: f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
    fields = {"fixed FileVersion": as_text(file_ms, file_ls), "fixed ProductVersion": as_text(product_ms, product_ls)}
    for block in children:
        if block[0] == "StringFileInfo":
            for table in block[2]:
                for name, value, _, _ in table[2]:
                    fields[name] = value.decode("utf-16-le").rstrip("\0")
    return fields


def check_text_file(path, with_mark):
    data = path.read_bytes()
    has_mark = data.startswith(b"\xef\xbb\xbf")
    check(has_mark == with_mark, f"{path.name}: byte-order mark {'missing' if with_mark else 'present'}")
    check(data.count(b"\n") == data.count(b"\r\n") == data.count(b"\r"), f"{path.name}: a line end other than CR LF")
    check(data.endswith(b"\r\n"), f"{path.name}: the last line has no CR LF")
    try:
        return data.decode("utf-8-sig")
    except UnicodeDecodeError as error:
        check(False, f"{path.name}: not UTF-8 ({error})")
        return ""


def main():
    folder, zip_name, tested_exe, template = Path(sys.argv[1]), sys.argv[2], Path(sys.argv[3]), Path(sys.argv[4])
    names = sorted(p.name for p in folder.iterdir())
    check(names == ["LICENSE.txt", "Tavo.exe", "readme.txt"], f"the package holds {names}")
    exe = folder / "Tavo.exe"
    check(exe.read_bytes() == tested_exe.read_bytes(), f"Tavo.exe differs from {tested_exe}")

    readme = check_text_file(folder / "readme.txt", with_mark=True)
    licence = check_text_file(folder / "LICENSE.txt", with_mark=False)
    check("MIT License" in licence and "ZEV Project" in licence, "LICENSE.txt is not the MIT licence of ZEV Project")

    fields = version_fields(exe)
    version = fields.get("FileVersion", "")
    check(re.fullmatch(r"\d+\.\d+\.\d+", version) is not None, f"FileVersion is {version!r}")
    check(fields.get("ProductVersion") == version, f"ProductVersion {fields.get('ProductVersion')!r} != {version!r}")
    check(fields["fixed FileVersion"] == fields["fixed ProductVersion"] == version + ".0",
          f"fixed versions {fields['fixed FileVersion']}, {fields['fixed ProductVersion']} != {version}.0")
    for name, wanted in [("ProductName", "Tavo"), ("OriginalFilename", "Tavo.exe"), ("CompanyName", "ZEV Project")]:
        check(fields.get(name) == wanted, f"{name} is {fields.get(name)!r}, not {wanted!r}")
    check("ZEV Project" in fields.get("LegalCopyright", ""), f"LegalCopyright is {fields.get('LegalCopyright')!r}")
    check(bool(fields.get("FileDescription")), "no FileDescription")

    lines = readme.split("\r\n")
    check(lines[0] == f"Tavo {version}", f"the readme's title is {lines[0]!r}, the resource says {version}")
    history = lines[lines.index("■ 変更履歴") + 2] if "■ 変更履歴" in lines else ""
    check(history.startswith(version + "（"), f"the readme's newest history entry is {history!r}, not {version}")
    check(zip_name == f"Tavo-{version}.zip" or zip_name.startswith(f"Tavo-{version}-g"),
          f"the zip {zip_name} does not carry the version {version}")
    expected = template.read_text(encoding="utf-8-sig").replace("@PROJECT_VERSION@", version)
    check(readme == expected.replace("\n", "\r\n"), "readme.txt is not the template's text")

    for failure in failures:
        print(f"check-package: {failure}", file=sys.stderr)
    if failures:
        sys.exit(1)
    print(f"check-package: {zip_name} ok (version {version}, {exe.stat().st_size} bytes Tavo.exe)")


if __name__ == "__main__":
    main()
