#!/usr/bin/env python3
"""Checks the PE file of Vellamont.exe as Windows will load it.

Reads the file itself (no Windows, no wine): the optional header's system
versions, the resource directory (the application manifest, resource 1 of
type RT_MANIFEST, the version resource, and the message table that gives
each event id of backup/backup_events.h the description "%1") and the
import directory, which
must name only DLLs and functions that Windows XP has (XP x64 for the 64-bit
program), since the loader refuses to start a program with an import it
cannot bind.

The released program holds none of the test build's seams: the name of the
environment variable that shortens the backup retries appears in it neither
as UTF-16 nor as single bytes. The test build (VellamontTest.exe), when given
or found, must hold that name, which shows that the check sees it where it is.

It also reads the export table of the tray test's hook DLL, which the test
tool finds by the plain name MenuStateHook: the 32-bit compiler decorates a
stdcall function's name (MenuStateHook@12) unless the link strips it.

    program_file_check.py --exe build/win64/Vellamont.exe [--version 1.0.0] [--hook-dll menu_state_hook.dll]
                          [--test-exe build/win64/VellamontTest.exe]
    program_file_check.py --build-dir build/win64 --build-dir build/win32 [--skip-missing]

With --build-dir the program is <dir>/Vellamont.exe, the test build
<dir>/VellamontTest.exe (when it is there), the hook DLL
<dir>/app/menu_state_hook.dll and the expected version the
VELLAMONT_VERSION of <dir>/CMakeCache.txt; --skip-missing leaves out a folder
without a program (or without the hook DLL, for that check) and exits 77
(skipped) when none has a program.
"""

import argparse
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

MACHINE_I386 = 0x14C
MACHINE_AMD64 = 0x8664
# The oldest system each program must load on: Windows XP (5.1) for the
# 32-bit one, Windows XP x64 and Server 2003 (5.2) for the 64-bit one.
OLDEST_SYSTEM = {MACHINE_I386: (5, 1), MACHINE_AMD64: (5, 2)}
SUBSYSTEM_WINDOWS_GUI = 2
IMAGE_FILE_DLL = 0x2000

# The names the hook DLL must export, as window_message_tool asks for them.
HOOK_EXPORTS = {"MenuStateHook"}

RT_MESSAGETABLE = 11
RT_VERSION = 16
RT_MANIFEST = 24

# Texts only the test build of the program may hold (the name of the variable
# its end-to-end tests shorten the backup retries with).
TEST_SEAM_TEXTS = ("VELLAMONT_BACKUP_RETRY_MS", "VELLAMONT_DAMAGE_ARCHIVES", "VELLAMONT_DAMAGE_WAIT_HOLDER")

# DLLs every supported system has in its system folder.
# secur32 (SChannel through SSPI) and crypt32 (the certificate chain and its
# SSL policy) carry the HTTPS exchange; every function used is in XP's.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ws2_32.dll",
               "ole32.dll", "msvcrt.dll", "comctl32.dll", "secur32.dll", "crypt32.dll"}

# Functions of those DLLs that Windows XP lacks (most came with Vista, a few
# with XP SP2, Server 2003 or later). A program that needs one must look it
# up at run time. getaddrinfo and freeaddrinfo are not here: ws2_32 exports
# them from XP on (Windows 2000 had them only in wship6.dll); their wide
# forms GetAddrInfoW and FreeAddrInfoW came with XP SP2 and are.
FUNCTIONS_XP_LACKS = {
    # kernel32: tick counts, synchronisation, fibre-local storage, locales
    "GetTickCount64", "GetSystemTimePreciseAsFileTime",
    "InitializeConditionVariable", "SleepConditionVariableCS", "SleepConditionVariableSRW",
    "WakeConditionVariable", "WakeAllConditionVariable",
    "InitializeSRWLock", "AcquireSRWLockExclusive", "AcquireSRWLockShared",
    "ReleaseSRWLockExclusive", "ReleaseSRWLockShared", "TryAcquireSRWLockExclusive", "TryAcquireSRWLockShared",
    "InitOnceExecuteOnce", "InitOnceBeginInitialize", "InitOnceComplete", "InitializeCriticalSectionEx",
    "CreateEventExA", "CreateEventExW", "CreateMutexExA", "CreateMutexExW", "CreateSemaphoreExW",
    "FlsAlloc", "FlsFree", "FlsGetValue", "FlsSetValue",
    "GetLocaleInfoEx", "LCMapStringEx", "CompareStringEx", "GetUserDefaultLocaleName",
    "CreateSymbolicLinkA", "CreateSymbolicLinkW", "GetFinalPathNameByHandleA", "GetFinalPathNameByHandleW",
    "GetFileInformationByHandleEx", "SetFileInformationByHandle", "QueryFullProcessImageNameW",
    "GetThreadId", "GetProcessIdOfThread", "SetThreadErrorMode", "GetErrorMode",
    # advapi32
    "RegGetValueA", "RegGetValueW", "RegDeleteKeyExA", "RegDeleteKeyExW", "RegDeleteTreeW", "RegSetKeyValueW",
    # user32: DPI and message filters
    "SetProcessDPIAware", "IsProcessDPIAware", "SetProcessDpiAwarenessContext", "SetThreadDpiAwarenessContext",
    "GetDpiForWindow", "GetDpiForSystem", "AdjustWindowRectExForDpi", "GetSystemMetricsForDpi",
    "SystemParametersInfoForDpi", "EnableNonClientDpiScaling",
    "ChangeWindowMessageFilter", "ChangeWindowMessageFilterEx",
    # shell32, comctl32 6 of Vista
    "SHGetKnownFolderPath", "TaskDialog", "TaskDialogIndirect",
    # ws2_32
    "inet_pton", "inet_ntop", "InetPtonW", "InetNtopW", "WSAPoll",
    "GetAddrInfoW", "FreeAddrInfoW", "GetAddrInfoExW", "FreeAddrInfoExW",
    # wtsapi32, shcore, bcrypt: DLLs XP lacks or that a program must load
    # itself; named here as well so the failure says which function it is
    "WTSRegisterSessionNotification", "WTSUnRegisterSessionNotification",
    "SetProcessDpiAwareness", "GetDpiForMonitor", "BCryptGenRandom",
}

# Loaders that take a bare name and search the program's own folder (and,
# before XP SP2, the current one) ahead of the system's. The program loads
# system DLLs with LoadLibraryExW only, from the system folder.
BARE_NAME_LOADERS = ("LoadLibraryA", "LoadLibraryW", "LoadLibraryExA")
# The places in the compiler's own runtime that call one of them, which the
# program cannot change; one more is ours, and a fault:
# - i686: the runtime's frame registration takes a reference to its own DLL
#   with LoadLibraryA only where that DLL is loaded already (an empty program
#   imports it too);
# - both: the C runtime's rand_s, linked with the standard library's
#   random_device, which the program never uses, loads advapi32.dll, a
#   KnownDLL that the system takes from the system folder whatever the name,
#   and which the program's own imports have loaded already.
RUNTIME_LOADER_CALLS = {
    MACHINE_I386: {"LoadLibraryA": 1, "LoadLibraryW": 1},
    MACHINE_AMD64: {"LoadLibraryW": 1},
}
IMAGE_SCN_MEM_EXECUTE = 0x20000000

COMMON_CONTROLS = {
    "type": "win32",
    "name": "Microsoft.Windows.Common-Controls",
    "version": "6.0.0.0",
    "processorArchitecture": "*",
    "publicKeyToken": "6595b64144ccf1df",
}
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Windows Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"


class PeError(Exception):
    pass


class PeFile:
    """The parts of a PE image this check reads."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise PeError("no MZ header")
        pe = self.u32(0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        coff = pe + 4
        self.machine, sections, _, _, _, optional_size, self.characteristics = \
            struct.unpack_from("<HHIIIHH", data, coff)
        opt = coff + 20
        magic = self.u16(opt)
        if magic == 0x10B:
            directories = opt + 96
        elif magic == 0x20B:
            directories = opt + 112
        else:
            raise PeError("unknown optional header magic %#x" % magic)
        # The version fields sit at the same offsets in PE32 and PE32+.
        self.os_version = (self.u16(opt + 40), self.u16(opt + 42))
        self.subsystem_version = (self.u16(opt + 48), self.u16(opt + 50))
        self.subsystem = self.u16(opt + 68)
        directory_count = self.u32(directories - 4)
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i) for i in range(directory_count)]
        self.image_base = struct.unpack_from("<Q", data, opt + 24)[0] if magic == 0x20B else self.u32(opt + 28)
        self.sections = []
        self.code_sections = []
        table = opt + optional_size
        for i in range(sections):
            _, virtual_size, rva, raw_size, raw_offset = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((rva, max(virtual_size, raw_size), raw_offset, raw_size))
            if self.u32(table + 40 * i + 36) & IMAGE_SCN_MEM_EXECUTE:
                self.code_sections.append((rva, raw_offset, min(virtual_size or raw_size, raw_size)))

    def u16(self, offset):
        return struct.unpack_from("<H", self.data, offset)[0]

    def u32(self, offset):
        return struct.unpack_from("<I", self.data, offset)[0]

    def offset(self, rva):
        for start, size, raw, raw_size in self.sections:
            if start <= rva < start + size:
                if rva - start >= raw_size:
                    raise PeError("RVA %#x lies in a section's uninitialised part" % rva)
                return raw + rva - start
        raise PeError("RVA %#x outside every section" % rva)

    def c_string(self, rva):
        start = self.offset(rva)
        end = self.data.index(b"\0", start)
        return self.data[start:end].decode("ascii")

    def directory(self, index):
        if index >= len(self.directories):
            return 0, 0
        return self.directories[index]

    def import_entries(self):
        """Each import as (dll name as written, function name or "#ordinal",
        RVA of its slot in the import address table)."""
        rva, _ = self.directory(1)
        if rva == 0:
            return
        wide = self.machine == MACHINE_AMD64
        thunk_size, ordinal_flag = (8, 1 << 63) if wide else (4, 1 << 31)
        descriptor = self.offset(rva)
        while True:
            lookup, _, _, name_rva, address = struct.unpack_from("<IIIII", self.data, descriptor)
            if name_rva == 0:
                break
            dll = self.c_string(name_rva)
            thunk, slot = self.offset(lookup or address), address
            while True:
                value = struct.unpack_from("<Q" if wide else "<I", self.data, thunk)[0]
                if value == 0:
                    break
                if value & ordinal_flag:
                    yield dll, "#%d" % (value & 0xFFFF), slot
                else:
                    yield dll, self.c_string((value & 0x7FFFFFFF) + 2), slot  # past the hint
                thunk += thunk_size
                slot += thunk_size
            descriptor += 20

    def imports(self):
        """{dll name as written: [function names, or "#ordinal"]}."""
        found = {}
        for dll, function, _ in self.import_entries():
            found.setdefault(dll, []).append(function)
        return found

    def import_slots(self):
        """{function name: RVA of its slot in the import address table}."""
        return {function: slot for _, function, slot in self.import_entries() if not function.startswith("#")}

    def code_references(self, slot_rva):
        """How many places in the code call or load the import at slot_rva:
        through its slot (on x64 an operand relative to the end of its 32-bit
        field, on x86 the slot's absolute address), or with a direct call to
        the import library's jump stub ("jmp [slot]"), which itself is no
        call."""
        wide = self.machine == MACHINE_AMD64
        slot_field = None if wide else struct.pack("<I", (self.image_base + slot_rva) & 0xFFFFFFFF)
        count = 0
        stubs = set()
        fields = []
        for rva, raw, size in self.code_sections:
            code = self.data[raw:raw + size]
            for at in range(2, len(code) - 3):
                if wide:
                    hit = rva + at + 4 + struct.unpack_from("<i", code, at)[0] == slot_rva
                else:
                    hit = code[at:at + 4] == slot_field
                if not hit:
                    continue
                if code[at - 2:at] == b"\xff\x25":
                    stubs.add(rva + at - 2)
                else:
                    count += 1
            fields.append((rva, code))
        for rva, code in fields:
            at = code.find(b"\xe8")
            while 0 <= at < len(code) - 4:
                if rva + at + 5 + struct.unpack_from("<i", code, at + 1)[0] in stubs:
                    count += 1
                at = code.find(b"\xe8", at + 1)
        return count

    def exports(self):
        """The names the export directory gives (ordinal-only exports have none)."""
        rva, _ = self.directory(0)
        if rva == 0:
            return []
        directory = self.offset(rva)
        # NumberOfNames at 24, AddressOfNames (an array of name RVAs) at 32.
        names, name_table = self.u32(directory + 24), self.u32(directory + 32)
        if names == 0:
            return []
        table = self.offset(name_table)
        return [self.c_string(self.u32(table + 4 * i)) for i in range(names)]

    def resource(self, type_id, name_id):
        """The bytes of the first language of resource (type, name), or None."""
        root_rva, _ = self.directory(2)
        if root_rva == 0:
            return None
        root = self.offset(root_rva)

        def entries(table):
            named, numbered = struct.unpack_from("<HH", self.data, table + 12)
            for i in range(named + numbered):
                ident, target = struct.unpack_from("<II", self.data, table + 16 + 8 * i)
                yield ident, target

        def find(table, wanted):
            for ident, target in entries(table):
                if not ident & 0x80000000 and ident == wanted:
                    return target
            return None

        level = find(root, type_id)
        if level is None or not level & 0x80000000:
            return None
        level = find(root + (level & 0x7FFFFFFF), name_id)
        if level is None or not level & 0x80000000:
            return None
        languages = list(entries(root + (level & 0x7FFFFFFF)))
        if not languages or languages[0][1] & 0x80000000:
            return None
        data_rva, size = struct.unpack_from("<II", self.data, root + languages[0][1])
        start = self.offset(data_rva)
        return self.data[start:start + size]


def version_strings(block):
    """The fixed file version and the strings of a VS_VERSIONINFO resource."""
    strings = {}
    fixed = None

    def walk(offset, end, depth):
        nonlocal fixed
        while offset + 6 <= end:
            length, value_length, value_type = struct.unpack_from("<HHH", block, offset)
            if length == 0:
                break
            node_end = offset + length
            key_end = offset + 6
            while block[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = block[offset + 6:key_end].decode("utf-16-le")
            value = (key_end + 2 + 3) & ~3
            if depth == 0 and value_length >= 52:
                fixed = struct.unpack_from("<13I", block, value)
            if depth == 3 and value_type == 1:
                text = block[value:value + 2 * value_length].decode("utf-16-le")
                strings[key] = text.rstrip("\0")
                children = node_end
            else:
                children = (value + value_length + 3) & ~3 if depth in (0, 3) else value
            if key == "VarFileInfo":
                children = node_end
            walk(children, node_end, depth + 1)
            offset = (node_end + 3) & ~3

    walk(0, len(block), 0)
    return fixed, strings


def check_manifest(text, machine, version, problems):
    try:
        root = ElementTree.fromstring(text)
    except ElementTree.ParseError as error:
        problems.append("manifest is not well-formed XML: %s" % error)
        return
    if root.tag != ASM_V1 + "assembly" or root.get("manifestVersion") != "1.0":
        problems.append("manifest root is not an asm.v1 assembly of manifestVersion 1.0")

    identity = root.find(ASM_V1 + "assemblyIdentity")
    architecture = {MACHINE_I386: "x86", MACHINE_AMD64: "amd64"}[machine]
    if identity is None or identity.get("type") != "win32" or not identity.get("name") or \
            identity.get("processorArchitecture") != architecture:
        problems.append("manifest lacks the program's own identity (type win32, a name, processor %s)"
                        % architecture)
    elif version is not None and identity.get("version") != version + ".0":
        problems.append("manifest identity's version is %r, not %s.0" % (identity.get("version"), version))

    identities = root.findall("%sdependency/%sdependentAssembly/%sassemblyIdentity" % (ASM_V1, ASM_V1, ASM_V1))
    if not any(all(identity.get(k) == v for k, v in COMMON_CONTROLS.items()) for identity in identities):
        problems.append("manifest lacks the dependency on Common Controls 6 (%s)" % COMMON_CONTROLS)

    levels = root.findall(".//%srequestedExecutionLevel" % ASM_V3)
    if len(levels) != 1 or levels[0].get("level") != "asInvoker" or levels[0].get("uiAccess") != "false":
        problems.append("manifest must request level asInvoker with uiAccess false: %s" %
                        [level.attrib for level in levels])

    supported = {element.get("Id", "").lower()
                 for element in root.findall("%scompatibility/%sapplication/%ssupportedOS"
                                             % (COMPATIBILITY, COMPATIBILITY, COMPATIBILITY))}
    for guid, system in SUPPORTED_OS.items():
        if guid not in supported:
            problems.append("manifest does not declare support for %s (%s)" % (system, guid))

    settings = "%sapplication/%swindowsSettings/" % (ASM_V3, ASM_V3)
    dpi_aware = root.find(settings + SETTINGS_2005 + "dpiAware")
    if dpi_aware is None or (dpi_aware.text or "").strip() != "true/pm":
        problems.append("manifest's dpiAware (2005 namespace) is not true/pm")
    dpi_awareness = root.find(settings + SETTINGS_2016 + "dpiAwareness")
    if dpi_awareness is None or [v.strip() for v in (dpi_awareness.text or "").split(",")] != \
            ["PerMonitorV2", "PerMonitor"]:
        problems.append("manifest's dpiAwareness (2016 namespace) is not 'PerMonitorV2, PerMonitor'")


def check_version(block, version, problems):
    fixed, strings = version_strings(block)
    if fixed is None or fixed[0] != 0xFEEF04BD:
        problems.append("version resource has no VS_FIXEDFILEINFO")
    elif version is not None:
        numbers = [int(part) for part in version.split(".")] + [0]
        expected = ((numbers[0] << 16) | numbers[1], (numbers[2] << 16) | numbers[3])
        if (fixed[2], fixed[3]) != expected or (fixed[4], fixed[5]) != expected:
            problems.append("fixed file and product versions are not %s.0" % version)
    if strings.get("ProductName") != "Vellamont":
        problems.append("ProductName is %r, not 'Vellamont'" % strings.get("ProductName"))
    if not strings.get("FileDescription"):
        problems.append("FileDescription is missing or empty")
    for key in ("FileVersion", "ProductVersion"):
        if version is not None and strings.get(key) != version:
            problems.append("%s is %r, not the project version %r" % (key, strings.get(key), version))


def seam_texts_in(data):
    """The test seams' texts found in a program file's bytes."""
    return [text for text in TEST_SEAM_TEXTS if text.encode("utf-16-le") in data or text.encode("ascii") in data]


def check_test_program(path):
    """Returns the problems found in the test build at path (empty: none)."""
    try:
        found = seam_texts_in(Path(path).read_bytes())
    except OSError as error:
        return ["cannot read %s: %s" % (path, error)]
    return ["holds no %s: the released program's check would not see it either" % text
            for text in TEST_SEAM_TEXTS if text not in found]


def check_program(path, version):
    """Returns the problems found in the program at path (empty: none)."""
    problems = []
    try:
        data = Path(path).read_bytes()
        pe = PeFile(data)
    except (OSError, PeError, struct.error, ValueError) as error:
        return ["cannot read %s as a PE file: %s" % (path, error)]
    for text in seam_texts_in(data):
        problems.append("holds %s, a seam of the test build only" % text)

    if pe.machine not in OLDEST_SYSTEM:
        return ["unexpected machine type %#x" % pe.machine]
    oldest = OLDEST_SYSTEM[pe.machine]
    if pe.subsystem != SUBSYSTEM_WINDOWS_GUI:
        problems.append("subsystem %d is not the Windows GUI" % pe.subsystem)
    for field, value in (("operating system", pe.os_version), ("subsystem", pe.subsystem_version)):
        if value > oldest:
            problems.append("%s version %d.%d is above %d.%d: Windows XP would refuse to load the program"
                            % ((field,) + value + oldest))

    for dll, functions in sorted(pe.imports().items()):
        if dll.lower() not in SYSTEM_DLLS:
            problems.append("imports %s, a DLL outside the systems' own set: %s" % (dll, ", ".join(functions)))
        for function in functions:
            if function in FUNCTIONS_XP_LACKS:
                problems.append("imports %s!%s, which Windows XP lacks" % (dll, function))

    slots = pe.import_slots()
    for loader in BARE_NAME_LOADERS:
        if loader not in slots:
            continue
        calls = pe.code_references(slots[loader])
        allowed = RUNTIME_LOADER_CALLS[pe.machine].get(loader, 0)
        if calls > allowed:
            problems.append("calls %s from %d places, the compiler's runtime from %d: a DLL loaded by bare name "
                            "is searched for in the program's folder first" % (loader, calls, allowed))

    manifest = pe.resource(RT_MANIFEST, 1)
    if manifest is None:
        problems.append("no application manifest (resource 1 of type RT_MANIFEST)")
    else:
        check_manifest(manifest, pe.machine, version, problems)

    block = pe.resource(RT_VERSION, 1)
    if block is None:
        problems.append("no version resource")
    else:
        check_version(block, version, problems)

    block = pe.resource(RT_MESSAGETABLE, 1)
    if block is None:
        problems.append("no message table (resource 1 of type RT_MESSAGETABLE): Event Viewer would show no texts")
    else:
        check_messages(block, problems)
    return problems


def event_ids():
    """The event ids the program reports, as backup/backup_events.h names them."""
    header = (Path(__file__).resolve().parents[2] / "backup" / "backup_events.h").read_text()
    return sorted(int(n) for n in re.findall(r"constexpr uint32_t kEvent\w+ = (\d+);", header))


def message_table(block):
    """The messages of a MESSAGE_RESOURCE_DATA block, id to text."""
    messages = {}
    (blocks,) = struct.unpack_from("<I", block, 0)
    for b in range(blocks):
        low, high, offset = struct.unpack_from("<III", block, 4 + 12 * b)
        for message_id in range(low, high + 1):
            length, flags = struct.unpack_from("<HH", block, offset)
            raw = block[offset + 4:offset + length]
            messages[message_id] = (raw.decode("utf-16-le") if flags & 1 else raw.decode("latin-1")).rstrip("\0")
            offset += length
    return messages


def check_messages(block, problems):
    try:
        messages = message_table(block)
    except (struct.error, UnicodeDecodeError) as error:
        problems.append("the message table cannot be read: %s" % error)
        return
    for event_id in event_ids():
        text = messages.get(event_id)
        if text is None or not text.startswith("%1%0"):
            problems.append("the message table gives event %d %r, not its insertion string \"%%1\"" % (event_id, text))


def check_hook_dll(path, machine=None):
    """Returns the problems found in the hook DLL at path (empty: none)."""
    try:
        pe = PeFile(Path(path).read_bytes())
        exported = pe.exports()
    except (OSError, PeError, struct.error, ValueError) as error:
        return ["cannot read %s as a PE file: %s" % (path, error)]
    problems = []
    if not pe.characteristics & IMAGE_FILE_DLL:
        problems.append("not a DLL")
    if machine is not None and pe.machine != machine:
        problems.append("machine type %#x, not the program's %#x" % (pe.machine, machine))
    for name in sorted(HOOK_EXPORTS - set(exported)):
        problems.append("does not export %s by that name (exports: %s)" % (name, ", ".join(exported) or "nothing"))
    return problems


def machine_of(path):
    try:
        return PeFile(Path(path).read_bytes()).machine
    except (OSError, PeError, struct.error, ValueError):
        return None


def cached_version(build_dir):
    try:
        cache = (Path(build_dir) / "CMakeCache.txt").read_text(errors="replace")
    except OSError:
        return None
    match = re.search(r"^VELLAMONT_VERSION:STRING=(.*)$", cache, re.MULTILINE)
    return match.group(1).strip() if match else None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", action="append", default=[], help="a program file to check")
    parser.add_argument("--version", help="the project version the version resource must carry")
    parser.add_argument("--build-dir", action="append", default=[],
                        help="a Windows build folder: its Vellamont.exe, with the version of its cache")
    parser.add_argument("--hook-dll", action="append", default=[],
                        help="the tray test's hook DLL, checked for its plain-named export (with --exe: its machine "
                             "must be the first program's)")
    parser.add_argument("--test-exe", action="append", default=[],
                        help="a test build of the program, which must hold the seams' texts")
    parser.add_argument("--skip-missing", action="store_true",
                        help="leave out build folders without a program; exit 77 when none has one")
    args = parser.parse_args()

    programs = [(exe, args.version) for exe in args.exe]
    test_programs = list(args.test_exe)
    hooks = [(dll, args.exe[0] if args.exe else None) for dll in args.hook_dll]
    for build_dir in args.build_dir:
        exe = Path(build_dir) / "Vellamont.exe"
        if args.skip_missing and not exe.is_file():
            print("%s: not built, not checked" % exe)
            continue
        programs.append((str(exe), args.version or cached_version(build_dir)))
        test_exe = Path(build_dir) / "VellamontTest.exe"
        if test_exe.is_file():
            test_programs.append(str(test_exe))
        dll = Path(build_dir) / "app" / "menu_state_hook.dll"
        if args.skip_missing and not dll.is_file():
            print("%s: not built, not checked" % dll)
            continue
        hooks.append((str(dll), str(exe)))
    if not programs:
        print("no program to check")
        return 77 if args.skip_missing else 2

    failed = False
    for exe, version in programs:
        problems = check_program(exe, version)
        if problems:
            failed = True
            print("%s: FAILED" % exe)
            for problem in problems:
                print("  " + problem)
        else:
            print("%s: loads on Windows XP by its imports, no DLL by bare name; manifest and version %s as "
                  "expected; no test seam" % (exe, version))
    for exe in test_programs:
        problems = check_test_program(exe)
        if problems:
            failed = True
            print("%s: FAILED" % exe)
            for problem in problems:
                print("  " + problem)
        else:
            print("%s: holds the test seams' texts the released program must not" % exe)
    for dll, exe in hooks:
        problems = check_hook_dll(dll, machine_of(exe) if exe else None)
        if problems:
            failed = True
            print("%s: FAILED" % dll)
            for problem in problems:
                print("  " + problem)
        else:
            print("%s: exports %s by name" % (dll, ", ".join(sorted(HOOK_EXPORTS))))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
