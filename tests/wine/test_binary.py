"""The built uninstall.exe as a file: its PE headers, the DLLs and functions
it imports and its resources, read with pefile (Debian's python3-pefile)."""

import struct
import unittest
import xml.etree.ElementTree as ElementTree

import pefile

import harness

MAX_SIZE = 32 * 1024
ALLOWED_DLLS = {"kernel32.dll", "user32.dll", "advapi32.dll", "shell32.dll", "msvcrt.dll"}
# What shell32 exports by name on every platform family: the Windows 95
# family's exports some of its functions (ILFree among them) by ordinal only,
# and a program that imports one of those by name does not load there.
SHELL32_BY_NAME_EVERYWHERE = {"SHGetSpecialFolderLocation", "SHGetPathFromIDListA",
                              "SHGetMalloc"}
# Functions that the Windows 95 family lacks (or has only in some
# versions): an import of any of them keeps the program from loading there,
# so they are looked up at run time.
LOOKED_UP_AT_RUN_TIME = {
    "OpenProcessToken", "GetTokenInformation", "GetSystemWindowsDirectoryA",
    "SystemFunction036", "ConvertStringSecurityDescriptorToSecurityDescriptorA",
    "InitializeSecurityDescriptor", "SetSecurityDescriptorDacl", "MoveFileExA",
    "CreateWellKnownSid", "SetEntriesInAclA",
    # Windows Vista's Restart Manager, in rstrtmgr.dll.
    "RmStartSession", "RmRegisterResources", "RmGetList", "RmEndSession"}
TEXTS = {
    200: "Uninstall ZELK",
    201: "Uninstall completed",
    202: "You should delete %s manually",
    203: "Continue with uninstall ZELK",
    204: "Cannot open list file",
    205: "These programs are using files of ZELK:",
    206: "These files of ZELK could not be removed:",
    207: "and %d more",
    208: "Close them, then choose Retry.",
    209: "Close the programs that use them, then choose Retry.",
    210: "Uninstall completed. The files still in use will be removed when Windows restarts.",
    211: "ZELK is still installed. Close or delete these, then run the uninstall again.",
    212: "These folders hold files that are not ZELK's and were kept:",
}

ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V2 = "{urn:schemas-microsoft-com:asm.v2}"
# The whole manifest, as (tag, attributes, children): the request for
# administrator rights and nothing else.
MANIFEST = (ASM_V1 + "assembly", {"manifestVersion": "1.0"}, [
    (ASM_V2 + "trustInfo", {}, [
        (ASM_V2 + "security", {}, [
            (ASM_V2 + "requestedPrivileges", {}, [
                (ASM_V2 + "requestedExecutionLevel",
                 {"level": "requireAdministrator", "uiAccess": "false"}, [])])])])])


def resource_tree(pe):
    """{type: {name: {language: bytes}}}; ids are ints, names strings."""
    def key(entry):
        return str(entry.name) if entry.name is not None else entry.id

    tree = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                tree.setdefault(key(kind), {}).setdefault(key(name), {})[language.id] = (
                    pe.get_data(data.OffsetToData, data.Size))
    return tree


def string_table(blocks):
    """{id: text} of every non-empty string in RT_STRING blocks."""
    texts = {}
    for block_id, languages in blocks.items():
        for data in languages.values():
            at = 0
            for index in range(16):
                length = struct.unpack_from("<H", data, at)[0]
                text = data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
                at += 2 + 2 * length
                if text:
                    texts[(block_id - 1) * 16 + index] = text
    return texts


def element_shape(element):
    """(tag, attributes, children) of an XML element; text that is not white
    space is kept as a child so that a comparison sees it."""
    children = [element_shape(child) for child in element]
    for text in [element.text] + [child.tail for child in element]:
        if text and text.strip():
            children.append(text.strip())
    return element.tag, dict(element.attrib), children


def unsigned_size(pe, data):
    """The file's size without its Authenticode signature, which signing
    appends as the certificate table (its offset is a file offset)."""
    table = pe.OPTIONAL_HEADER.DATA_DIRECTORY[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    if table.VirtualAddress == 0:
        return len(data)
    assert table.VirtualAddress + table.Size == len(data), "data after the signature"
    return table.VirtualAddress


class BinaryTest(unittest.TestCase):
    """The checks of the built file; a subclass gives another file to check
    (a signed copy)."""

    @classmethod
    def executable_path(cls):
        return harness.uninstaller_path()

    @classmethod
    def setUpClass(cls):
        with open(cls.executable_path(), "rb") as exe:
            cls.data = exe.read()
        cls.pe = pefile.PE(data=cls.data)
        cls.resources = resource_tree(cls.pe)
        cls.imports = {entry.dll.decode("ascii").lower():
                       [f.name.decode("ascii") if f.name is not None else f.ordinal
                        for f in entry.imports]
                       for entry in cls.pe.DIRECTORY_ENTRY_IMPORT}

    def test_a_32_bit_gui_program_with_aslr_and_nx(self):
        header = self.pe.OPTIONAL_HEADER
        self.assertEqual(pefile.OPTIONAL_HEADER_MAGIC_PE, header.Magic,
                         "not PE32 (PE32+ is 0x20b)")
        self.assertEqual(pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"],
                         self.pe.FILE_HEADER.Machine)
        self.assertEqual(pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"], header.Subsystem)
        self.assertTrue(header.IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE)
        self.assertTrue(header.IMAGE_DLLCHARACTERISTICS_NX_COMPAT)

    def test_imports_only_system_dlls(self):
        dlls = set(self.imports)
        self.assertLessEqual(dlls, ALLOWED_DLLS)
        # The command line and the message boxes cannot do without these.
        self.assertLessEqual({"kernel32.dll", "user32.dll"}, dlls)

    def test_imports_nothing_that_the_windows_95_family_lacks(self):
        imported = {(dll, function) for dll, functions in self.imports.items()
                    for function in functions}
        self.assertEqual(set(), {(dll, function) for dll, function in imported
                                 if function in LOOKED_UP_AT_RUN_TIME})
        # The check reads real names: the program's own imports are there.
        self.assertIn("GetModuleFileNameA", self.imports["kernel32.dll"])

    def test_small_enough_as_built(self):
        size = unsigned_size(self.pe, self.data)
        self.assertLessEqual(size, MAX_SIZE, f"{size} bytes")

    def test_shell32_functions_load_on_every_platform_family(self):
        shell = self.imports.get("shell32.dll", [])
        self.assertEqual([], [f for f in shell if isinstance(f, int)], "imported by ordinal")
        self.assertLessEqual(set(shell), SHELL32_BY_NAME_EVERYWHERE)
        # The Programs folder lookup cannot do without it.
        self.assertIn("SHGetSpecialFolderLocation", shell)

    def test_string_table_holds_exactly_its_texts_language_neutral(self):
        blocks = self.resources[pefile.RESOURCE_TYPE["RT_STRING"]]
        self.assertEqual({200 // 16 + 1, 211 // 16 + 1}, set(blocks))
        self.assertEqual({0}, {language for block in blocks.values() for language in block})
        self.assertEqual(TEXTS, string_table(blocks))

    def test_icon_group_uninstall_has_one_32x32_16_colour_icon(self):
        groups = self.resources[pefile.RESOURCE_TYPE["RT_GROUP_ICON"]]
        self.assertEqual(["UNINSTALL"], list(groups))
        [group] = groups["UNINSTALL"].values()
        reserved, kind, count = struct.unpack_from("<HHH", group, 0)
        self.assertEqual((0, 1, 1), (reserved, kind, count))
        width, height, colours, _, planes, bits, size, icon_id = struct.unpack_from(
            "<BBBBHHIH", group, 6)
        self.assertEqual((32, 32, 16, 4, 1), (width, height, colours, bits, icon_id))
        self.assertIn(planes, (0, 1))

        icons = self.resources[pefile.RESOURCE_TYPE["RT_ICON"]]
        self.assertEqual([1], list(icons))
        [image] = icons[1].values()
        self.assertEqual(size, len(image))
        # The image itself: a DIB twice the icon's height (colours and mask).
        header, dib_width, dib_height, _, dib_bits = struct.unpack_from("<IiiHH", image, 0)
        self.assertEqual((40, 32, 64, 4), (header, dib_width, dib_height, dib_bits))

    def test_manifest_asks_for_administrator_rights_and_nothing_else(self):
        manifests = self.resources[pefile.RESOURCE_TYPE["RT_MANIFEST"]]
        # Id 1 is the one the loader reads for a program.
        self.assertEqual([1], list(manifests))
        [text] = manifests[1].values()
        self.assertTrue(text.startswith(b"<?xml"), "no XML declaration (or a BOM) first")
        text.decode("utf-8")
        self.assertEqual(MANIFEST, element_shape(ElementTree.fromstring(text)))


if __name__ == "__main__":
    harness.main()
