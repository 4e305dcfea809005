#!/usr/bin/env python3
"""Checks a release zip and its unpacked folder as a Windows user meets them:
   check_package.py ZIP UNPACKED_DIR TESTED_EXE README_TEMPLATE SOURCE_DATE_EPOCH COMMITS
- exactly Tavo.exe, readme.txt and LICENSE.txt, nothing else, stored, each
  dated SOURCE_DATE_EPOCH as it reads in Japan (UTC+9);
- Tavo.exe byte-identical to the exe the tests ran (TESTED_EXE);
- readme.txt and LICENSE.txt: UTF-8, CR LF line ends only; the readme with a
  byte-order mark and the template's text;
- the zip's name, the version resource (strings, fixed version, prerelease and
  private-build flags, PrivateBuild) and the readme (title, newest history
  entry, the zip name it tells the user to check) tell the same version;
- the fixed version, which Explorer shows as the file version, reads as a
  release (N.N.N.0) only for a release: else its fourth number is the commit
  count COMMITS (git rev-list --count HEAD, at most 65534), or 65535 for a
  changed tree (-dirty).
   check_package.py --resource FILE VERSION_TEXT COMMITS
checks only the version resource of FILE (an exe or a compiled .res)."""
import re
import struct
import sys
import time
import zipfile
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


def resource_section(image):
    """The sections (address, size, file offset) and the resource directory's
    address, of a PE file or of the COFF object windres makes from a .rc
    (one .rsrc section whose addresses start at 0)."""
    if image[:2] != b"MZ":
        sections_count = struct.unpack_from("<H", image, 2)[0]
        if sections_count != 1 or image[20:28] != b".rsrc\0\0\0":
            raise ValueError("neither a PE file nor a compiled resource")
        raw_size, raw_offset = struct.unpack_from("<II", image, 20 + 16)
        return [(0, raw_size, raw_offset)], 0
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe : pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections_count, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    resource_rva = struct.unpack_from("<I", image, directories + 2 * 8)[0]
    sections = []
    for i in range(sections_count):
        size, virtual_address, raw_size, raw_offset = struct.unpack_from(
            "<IIII", image, optional + optional_size + i * 40 + 8)
        sections.append((virtual_address, max(size, raw_size), raw_offset))
    return sections, resource_rva


def version_resource(exe):
    """The VS_VERSIONINFO bytes of a PE file or compiled resource (first name,
    first language)."""
    sections, resource_rva = resource_section(exe)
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
    file_ms, file_ls, product_ms, product_ls, flags_mask, flags = struct.unpack_from("<IIIIII", fixed, 8)
    as_text = lambda ms, ls: f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
    fields = {"fixed FileVersion": as_text(file_ms, file_ls), "fixed ProductVersion": as_text(product_ms, product_ls),
              "fixed flags": flags & flags_mask}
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


VS_FF_PRERELEASE = 0x2
VS_FF_PRIVATEBUILD = 0x8


def expected_build_number(suffix, commits):
    if not suffix:
        return 0
    return 65535 if suffix.endswith("-dirty") else min(commits, 65534)


def check_version_resource(fields, version_text, commits):
    """The resource tells version_text: 1.0.0 for a release, 1.0.0-<suffix>
    for anything else, flagged prerelease and private build, and numbered
    1.0.0.<nonzero>, as Explorer shows it."""
    release, _, suffix = version_text.partition("-")
    check(re.fullmatch(r"\d+\.\d+\.\d+", release) is not None, f"the version {version_text!r} is not n.n.n[-suffix]")
    check(fields.get("FileVersion") == version_text, f"FileVersion is {fields.get('FileVersion')!r}, not {version_text!r}")
    check(fields.get("ProductVersion") == version_text,
          f"ProductVersion is {fields.get('ProductVersion')!r}, not {version_text!r}")
    number = expected_build_number(suffix, commits)
    check(fields["fixed FileVersion"] == fields["fixed ProductVersion"] == f"{release}.{number}",
          f"fixed versions {fields['fixed FileVersion']}, {fields['fixed ProductVersion']} != {release}.{number}")
    check(not suffix or not fields["fixed FileVersion"].endswith(".0"),
          f"{version_text} is not a release, yet its file version {fields['fixed FileVersion']} reads as one")
    wanted_flags = VS_FF_PRERELEASE | VS_FF_PRIVATEBUILD if suffix else 0
    check(fields["fixed flags"] == wanted_flags, f"file flags {fields['fixed flags']:#x}, not {wanted_flags:#x}")
    check(fields.get("PrivateBuild") == (suffix or None),
          f"PrivateBuild is {fields.get('PrivateBuild')!r}, not {suffix or None!r}")
    for name, wanted in [("ProductName", "Tavo"), ("OriginalFilename", "Tavo.exe"), ("CompanyName", "ZEV Project")]:
        check(fields.get(name) == wanted, f"{name} is {fields.get(name)!r}, not {wanted!r}")
    check("ZEV Project" in fields.get("LegalCopyright", ""), f"LegalCopyright is {fields.get('LegalCopyright')!r}")
    check(bool(fields.get("FileDescription")), "no FileDescription")


def check_zip_entries(zip_path, source_date_epoch):
    # MS-DOS times count seconds in twos.
    japan_time = time.gmtime(source_date_epoch // 2 * 2 + 9 * 3600)[:6]
    with zipfile.ZipFile(zip_path) as archive:
        for entry in archive.infolist():
            check(entry.compress_type == zipfile.ZIP_STORED, f"{entry.filename} is compressed ({entry.compress_type})")
            check(entry.date_time == japan_time,
                  f"{entry.filename} is dated {entry.date_time}, not the commit's time in Japan {japan_time}")


def readme_section(readme, title):
    lines, inside = [], False
    for line in readme.split("\r\n"):
        if line.startswith("■ "):
            inside = line == "■ " + title
        elif inside:
            lines.append(line.strip())
    return "".join(lines)


def check_first_start_advice(readme, zip_name):
    """How to use says what Windows shows an unsigned program from the web and
    what to do, and how to check the zip first (lines joined: wrapping may
    split a phrase)."""
    how_to = readme_section(readme, "使い方")
    for phrase in [f"certutil -hashfile {zip_name} SHA256", f"Get-FileHash {zip_name}", "SHA256SUMS",
                   "「Windows によって PC が保護されました」", "「詳細情報」", "「実行」", "「プロパティ」",
                   "「ブロックの解除」", "「許可する」"]:
        check(phrase in how_to, f"the readme's 使い方 does not say {phrase}")


def report(subject):
    for failure in failures:
        print(f"check-package: {failure}", file=sys.stderr)
    if failures:
        sys.exit(1)
    print(f"check-package: {subject} ok")


def check_package():
    zip_path, folder, tested_exe, template = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3]), Path(sys.argv[4])
    names = sorted(p.name for p in folder.iterdir())
    check(names == ["LICENSE.txt", "Tavo.exe", "readme.txt"], f"the package holds {names}")
    check_zip_entries(zip_path, int(sys.argv[5]))
    exe = folder / "Tavo.exe"
    check(exe.read_bytes() == tested_exe.read_bytes(), f"Tavo.exe differs from {tested_exe}")

    readme = check_text_file(folder / "readme.txt", with_mark=True)
    licence = check_text_file(folder / "LICENSE.txt", with_mark=False)
    check("MIT License" in licence and "ZEV Project" in licence, "LICENSE.txt is not the MIT licence of ZEV Project")

    # The zip's name is what the user downloaded: everything else must agree with it.
    match = re.fullmatch(r"Tavo-(.+)\.zip", zip_path.name)
    version = match.group(1) if match else ""
    check(bool(match), f"the zip is named {zip_path.name}")
    check_version_resource(version_fields(exe), version, int(sys.argv[6]))

    lines = readme.split("\r\n")
    check(lines[0] == f"Tavo {version}", f"the readme's title is {lines[0]!r}, the zip says {version}")
    history = lines[lines.index("■ 変更履歴") + 2] if "■ 変更履歴" in lines else ""
    check(history.startswith(version + "（"), f"the readme's newest history entry is {history!r}, not {version}")
    check_first_start_advice(readme, zip_path.name)
    expected = template.read_text(encoding="utf-8-sig").replace("@TAVO_VERSION_TEXT@", version)
    check(readme == expected.replace("\n", "\r\n"), "readme.txt is not the template's text")
    report(f"{zip_path.name} (version {version}, {exe.stat().st_size} bytes Tavo.exe)")


def main():
    if sys.argv[1] == "--resource":
        check_version_resource(version_fields(Path(sys.argv[2])), sys.argv[3], int(sys.argv[4]))
        report(f"version resource of {Path(sys.argv[2]).name} ({sys.argv[3]})")
    else:
        check_package()


if __name__ == "__main__":
    main()
