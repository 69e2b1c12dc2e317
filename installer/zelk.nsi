; The ZELK installer. scripts/package builds it with:
;   ZELK_PRODUCT    the generated include naming the staged product's files,
;                   the lines of its list file and the product's bytes
;   ZELK_UNINSTALL  the freshly built uninstall.exe
;   ZELK_OUTFILE    where ZelkSetup.exe goes
;   ZELK_VERSION, ZELK_VERSION_MAJOR, ZELK_VERSION_MINOR
; It writes uninstall.exe and Uninstall.lst (on the target machine, so that
; the list is in that machine's ANSI code page) first, hands registration to
; "uninstall.exe register <group>", and only then copies the product's files
; and makes the Start-menu group: at every point what is on the disk is
; listed or in the recorded group and can be removed, and any failure undoes
; the whole installation.

Unicode true
RequestExecutionLevel admin
SetCompressor /SOLID lzma
; A file that cannot be written is a failure, never skipped.
AllowSkipFiles off

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "${ZELK_PRODUCT}"

!define ENTRY_KEY "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\ZELK manager"
!define PRODUCT_KEY "Software\Zelk"
!define DEFAULT_GROUP "ZELK"
!define PUBLISHER "The ZELK developers"
!define LIST "Uninstall.lst"
; The new version's list, written first; it becomes the list at the end.
!define NEW_LIST "Uninstall.new"
; What this run creates, for its undo; appended to by a run that finishes
; an interrupted one.
!define ADDED "Uninstall.add"
; During an upgrade: the earlier installation's uninstall.exe, list and
; the files the new version replaces (by number), until it is complete.
!define BACKUP "Uninstall.bak"
; Installation mode's scratch list and final list (installation/installation.h).
!define SCRATCH "Uninstall.del"
!define RESULT "Uninstall.tmp"
; /S while a file of the installed version is in use: ERROR_SHARING_VIOLATION.
!define EXIT_IN_USE 32
; The program directory outside Program Files: only administrators may
; change it. Protected (nothing inherited); SYSTEM and Administrators full
; control, Users read and execute; each for the directory and, inherited,
; for everything in it.
!define PROTECTED_DIRECTORY_SDDL "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"

Name "ZELK file manager"
; The window, its boxes and the line under the pages name the product and
; its version, not the tool that built the installer.
Caption "ZELK file manager ${ZELK_VERSION} Setup"
BrandingText "ZELK file manager ${ZELK_VERSION}"
OutFile "${ZELK_OUTFILE}"
InstallDir "$PROGRAMFILES\ZELK"
; Installed before: the same directory (the entry names uninstall.exe).
InstallDirRegKey HKLM "${ENTRY_KEY}" "UninstallString"
ShowInstDetails show

VIProductVersion "${ZELK_VERSION}.0"
VIAddVersionKey "ProductName" "ZELK file manager"
VIAddVersionKey "ProductVersion" "${ZELK_VERSION}"
VIAddVersionKey "FileVersion" "${ZELK_VERSION}"
VIAddVersionKey "FileDescription" "ZELK file manager Setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

Var Group
Var PreviousGroup  ; the earlier installation's group name, "" if none
Var GroupCommon    ; "1": the group is in the common Programs folder
Var OwnGroup       ; the common group the entry's installation recorded
Var PreviousUserGroup ; the account's own group of an earlier version
Var InstalledDir   ; the directory the uninstall entry names, "" if none
Var Ours           ; "1": $INSTDIR is that installation
Var UnsafeTemp     ; "1": no folder may be made in the temporary directory
Var Began          ; "1": something was written; a failure undoes it
Var Reason         ; why a directory or group is refused, "" if it is not
Var List           ; the handle of the list being written
Var Added          ; the handle of Uninstall.add while the files are copied
Var Upgrade        ; "1": over an earlier installation, which a failure restores
Var Resumed        ; "1": over what an interrupted run left
Var Stage          ; "files": the new uninstall.exe is in place
Var HadGroup       ; "1": HKCU\Software\Zelk held "Group" before
Var SavedUserGroup ; that value, given back by the undo
Var HadHighlight   ; "1": HKCU\Software\Zelk\Highlight was there before
Var EarlierVersion ; the earlier installation's entry values
Var EarlierMajor
Var EarlierMinor
Var EarlierDate
Var NameOnly       ; "1": CheckGroupName looks at the name alone

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
; Installed again: into the same directory, so that one installation stays.
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipDirectoryWhenInstalled
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE LeaveDirectoryPage
!insertmacro MUI_PAGE_DIRECTORY
; Every installation has a group: uninstall mode removes it by name. Only
; a new folder or this installation's own is taken: the list of the
; folders already there, each of them refused, is not offered.
!define MUI_STARTMENUPAGE_NODISABLE
!define MUI_STARTMENUPAGE_DEFAULTFOLDER "${DEFAULT_GROUP}"
!define MUI_STARTMENUPAGE_TEXT_TOP "Name the Start-menu folder for ZELK's shortcuts: a new folder, which every user of this computer sees."
!define MUI_PAGE_CUSTOMFUNCTION_SHOW ShowGroupPage
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE LeaveGroupPage
!insertmacro MUI_PAGE_STARTMENU Application $Group
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_LANGUAGE "English"

; ---------------------------------------------------------------------------
; Text helpers

; $R0 ends with $R1 (without regard to case)? $R2 "1" or "".
Function EndsWith
  StrLen $R3 $R1
  IntOp $R3 0 - $R3
  StrCpy $R4 $R0 "" $R3
  StrCpy $R2 ""
  StrCmp $R4 $R1 0 +2
    StrCpy $R2 "1"
FunctionEnd

; $R0 starts with $R1 (without regard to case)? $R2 "1" or "".
Function StartsWith
  StrLen $R3 $R1
  StrCpy $R4 $R0 $R3
  StrCpy $R2 ""
  StrCmp $R4 $R1 0 +2
    StrCpy $R2 "1"
FunctionEnd

; $R0 contains $R1? $R2 "1" or "".
Function Contains
  StrLen $R3 $R1
  StrCpy $R5 0
  StrCpy $R2 ""
  loop:
    StrCpy $R4 $R0 $R3 $R5
    StrCmp $R4 "" done
    StrCmp $R4 $R1 found
    IntOp $R5 $R5 + 1
    Goto loop
  found:
    StrCpy $R2 "1"
  done:
FunctionEnd

; $R0 lies inside the directory $R1 (long forms, without regard to case)?
; $R2 "1" or "".
Function IsInside
  StrCpy $R1 "$R1\"
  Call StartsWith
FunctionEnd

; ---------------------------------------------------------------------------
; Where the installer may make folders

; The temporary directory is safe for the plug-in folder only when it lies
; in the profile of the account that runs the installer, and not under the
; Windows directory: SYSTEM (deployment tools) has C:\Windows\Temp, which
; every user can write to. Compared in short form, so that a long and a
; short spelling of one place agree.
Function CheckTemporaryDirectory
  StrCpy $UnsafeTemp "1"
  GetFullPathName /SHORT $0 "$TEMP"
  GetFullPathName /SHORT $1 "$PROFILE"
  GetFullPathName /SHORT $2 "$WINDIR"
  StrCmp $0 "" done
  StrCmp $1 "" done
  StrCpy $R0 "$0\"
  StrCpy $R1 $1
  Call IsInside
  StrCmp $R2 "1" 0 done
  StrCpy $R1 $2
  Call IsInside
  StrCmp $R2 "1" done
  StrCpy $UnsafeTemp ""
  done:
FunctionEnd

; $R2 "1" when $INSTDIR lies in a Program Files folder, whose access list
; already keeps other users out of what is made in it.
Function IsInProgramFiles
  StrCpy $R0 $INSTDIR
  StrCpy $R1 $PROGRAMFILES
  Call IsInside
  StrCmp $R2 "1" done
  StrCpy $R1 $PROGRAMFILES64
  Call IsInside
  done:
FunctionEnd

; ---------------------------------------------------------------------------
; The installation the uninstall entry names, and the target directory

Function FindInstallation
  StrCpy $InstalledDir ""
  ReadRegStr $R0 HKLM "${ENTRY_KEY}" "UninstallString"
  StrCpy $R1 $R0 1
  StrCmp $R1 '"' 0 +3
    StrCpy $R0 $R0 "" 1
    StrCpy $R0 $R0 -1
  StrCpy $R1 "\uninstall.exe"
  Call EndsWith
  StrCmp $R2 "1" 0 marker
  IfFileExists $R0 0 done
  StrCpy $InstalledDir $R0 -14
  Return
  marker:
  ; Not registered yet: the directory an interrupted run wrote first.
  StrCmp $R0 "" 0 done
  ReadRegStr $R0 HKLM "${ENTRY_KEY}" "InstallLocation"
  StrCmp $R0 "" done
  IfFileExists "$R0\*.*" 0 done
  StrCpy $InstalledDir $R0
  done:
FunctionEnd

; $R0: the bytes of "$INSTDIR\" in the machine's ANSI code page, which
; FileWrite converts to (StrLen counts UTF-16 units). Measured in a file
; of its own that GetTempFileName makes, no plug-in needed.
Function DirectoryBytes
  StrLen $R0 "$INSTDIR\"
  GetTempFileName $1
  StrCmp $1 "" done
  ClearErrors
  FileOpen $2 $1 w
  IfErrors removed
  FileWrite $2 "$INSTDIR\"
  FileClose $2
  FileOpen $2 $1 r
  IfErrors removed
  FileSeek $2 0 END $R0
  FileClose $2
  removed:
  Delete $1
  done:
FunctionEnd

; $Reason when the longest path below $INSTDIR would not fit the 259 bytes
; of Windows' ANSI functions, which uninstall.exe uses.
Function CheckPathLength
  ReadRegStr $0 HKLM "SYSTEM\CurrentControlSet\Control\Nls\CodePage" "ACP"
  !insertmacro ZELK_LONGEST_ENTRY $0 $R6 $R7
  Call DirectoryBytes
  IntOp $R0 $R0 + $R7
  IntCmp $R0 259 done done
  StrCpy $Reason "$INSTDIR is too long for ZELK: the path $INSTDIR\$R6 would take $R0 bytes in this computer's code page $0, and Windows allows 259.$\r$\nChoose a shorter directory."
  done:
FunctionEnd

; $Reason: why $INSTDIR cannot take this installation, "" when it can.
; $Ours: it is the installation the entry names.
Function CheckTarget
  StrCpy $Reason ""
  StrCpy $Ours ""
  ; Only the program directory is made, in a folder that exists: the
  ; uninstall removes the one and never the other.
  StrCpy $R0 $INSTDIR
  StrLen $R1 $R0
  parent:
    IntOp $R1 $R1 - 1
    IntCmp $R1 0 no_parent no_parent
    StrCpy $R3 $R0 1 $R1
    StrCmp $R3 "\" 0 parent
  StrCpy $R0 $R0 $R1
  StrLen $R3 $R0
  StrCmp $R3 2 parent_found   ; a drive's root: C:
  IfFileExists "$R0\*.*" parent_found
  no_parent:
    StrCpy $Reason "The folder $R0 does not exist.$\r$\nThe installer makes only the program directory itself: create its folder first, or choose another directory."
    Return
  parent_found:
  Call CheckPathLength
  StrCmp $Reason "" 0 checked
  Call FindInstallation
  StrCmp $InstalledDir "" free
  StrCmp $InstalledDir $INSTDIR 0 elsewhere
    StrCpy $Ours "1"
    Return
  elsewhere:
    StrCpy $Reason "ZELK is already installed in $InstalledDir.$\r$\nUninstall it first, or install it again into that directory."
    Return
  free:
  ; Not ours: nothing in it may be adopted, listed or overwritten.
  StrCpy $R8 "uninstall.exe"
  IfFileExists "$INSTDIR\uninstall.exe" taken
  StrCpy $R8 "${LIST}"
  IfFileExists "$INSTDIR\${LIST}" taken
  StrCpy $R8 "${NEW_LIST}"
  IfFileExists "$INSTDIR\${NEW_LIST}" taken
  StrCpy $R8 "Zelk.bat"
  IfFileExists "$INSTDIR\Zelk.bat" taken
  StrCpy $R8 "$$UseBat.$$$$$$"
  IfFileExists "$INSTDIR\$$UseBat.$$$$$$" taken
  StrCpy $R8 "${ADDED}"
  IfFileExists "$INSTDIR\${ADDED}" taken
  StrCpy $R8 "${BACKUP}"
  IfFileExists "$INSTDIR\${BACKUP}" taken
  StrCpy $R8 "${SCRATCH}"
  IfFileExists "$INSTDIR\${SCRATCH}" taken
  StrCpy $R8 "${RESULT}"
  IfFileExists "$INSTDIR\${RESULT}" taken
  !insertmacro ZELK_IF_ANY_FILE_EXISTS taken $R8
  IfFileExists "$INSTDIR\*.*" 0 protectable
    Call IsInProgramFiles
    StrCmp $R2 "1" done
    ; Only an empty directory can be made one that only administrators
    ; may change: what it holds keeps its own access list.
    FindFirst $0 $1 "$INSTDIR\*"
    next:
      StrCmp $1 "" empty
      StrCmp $1 "." more
      StrCmp $1 ".." more
      FindClose $0
      StrCpy $Reason "$INSTDIR already holds files.$\r$\nOutside Program Files, choose a new or an empty directory."
      Return
    more:
      FindNext $0 $1
      Goto next
    empty:
    FindClose $0
  protectable:
  Call IsInProgramFiles
  StrCmp $R2 "1" done
  StrCmp $UnsafeTemp "1" 0 done
    StrCpy $Reason "Run by this account (its temporary directory $TEMP is not its own), the installer cannot protect a directory outside Program Files.$\r$\nInstall into Program Files, or set TEMP to a directory in the account's own profile."
    Return
  taken:
    StrCpy $Reason "$INSTDIR holds another program's files ($R8).$\r$\nChoose another directory."
  done:
  checked:
FunctionEnd

; ---------------------------------------------------------------------------
; The Start-menu group

; $R0: a group name. $Reason: why it cannot be ZELK's group, "" when it can:
; one plain folder name that Windows keeps as it is and that the Program
; Manager's command carries as it is (it reads "," as a second parameter
; and would delete the folder named before it), and either no folder yet
; or this installation's own group (the folder is not looked at when
; $NameOnly is "1"): any other folder, even an empty one such as StartUp,
; is not ZELK's.
Function CheckGroupName
  StrCpy $Reason ""
  StrCpy $9 $R0
  StrCmp $9 "" 0 +3
    StrCpy $Reason "Choose a name for the Start-menu folder."
    Return
  StrCpy $7 0
  chars:
    StrCpy $6 '\/:*?"<>|,()[]$\t$\r$\n' 1 $7
    StrCmp $6 "" chars_done
    StrCpy $R0 $9
    StrCpy $R1 $6
    Call Contains
    StrCmp $R2 "1" bad
    IntOp $7 $7 + 1
    Goto chars
  chars_done:
  ; Windows drops trailing dots and blanks, register mode leading blanks.
  StrCpy $6 $9 1 -1
  StrCmp $6 "." bad
  StrCmp $6 " " bad
  StrCpy $6 $9 1
  StrCmp $6 " " bad
  ; The device names, also with an extension.
  StrCpy $7 0
  base:
    StrCpy $6 $9 1 $7
    StrCmp $6 "" base_done
    StrCmp $6 "." base_done
    IntOp $7 $7 + 1
    Goto base
  base_done:
  StrCpy $6 $9 $7
  ${If} $6 == "CON"
  ${OrIf} $6 == "PRN"
  ${OrIf} $6 == "AUX"
  ${OrIf} $6 == "NUL"
  ${OrIf} $6 == "CLOCK$$"
    Goto bad
  ${EndIf}
  StrCpy $5 $6 3
  StrCpy $4 $6 "" 3
  StrLen $3 $4
  StrCmp $3 1 0 length
  StrCmp $5 "COM" +2
  StrCmp $5 "LPT" 0 length
  StrCpy $R0 "123456789"
  StrCpy $R1 $4
  Call Contains
  StrCmp $R2 "1" bad
  length:
  ; Room for the group folder's longest entry in a path of 259 characters.
  StrLen $6 "$SMPROGRAMS\$9\ZELK.lnk"
  !ifdef ZELK_README_LINK
    StrLen $5 "$SMPROGRAMS\$9\${ZELK_README_LINK}"
    IntCmp $5 $6 +2 +2
      StrCpy $6 $5
  !endif
  IntCmp $6 259 existing existing
  StrCpy $Reason "The Start-menu folder name $\"$9$\" is too long."
  Return
  existing:
  StrCmp $NameOnly "1" fine
  IfFileExists "$SMPROGRAMS\$9\*.*" folder
  IfFileExists "$SMPROGRAMS\$9" 0 fine
    StrCpy $Reason "$\"$9$\" is a file in the Start menu.$\r$\nChoose another name."
    Return
  folder:
    StrCmp $OwnGroup "" foreign
    StrCmp $9 $OwnGroup fine
    foreign:
    StrCpy $Reason "The Start-menu folder $\"$9$\" already exists and is not ZELK's.$\r$\nChoose the name of a new folder."
    Return
  fine:
  Return
  bad:
  StrCpy $Reason "$\"$9$\" cannot name the Start-menu folder: give one folder name without \ / : * ? $\" < > | , ( ) [ ], without a blank at its start or end, a dot at its end or a device name."
FunctionEnd

; Where the group goes. The installation is per machine in every other way
; (administrators only, Program Files, an uninstall entry that every
; administrator sees and may run): its shortcuts are for every user, in the
; common Programs folder, as Windows Installer and Inno Setup put a
; per-machine product's. A group in the Programs folder of the account that
; installs would be seen by nobody else, by no user at all when a
; deployment tool installs as SYSTEM, and would stay for ever when another
; administrator uninstalls. Where there is no common Programs folder other
; than the account's own (the Windows 95 family; NSIS then gives the
; account's for "all"), the group stays the account's.
Function DecideGroupContext
  SetShellVarContext current
  StrCpy $R0 $SMPROGRAMS
  SetShellVarContext all
  StrCpy $GroupCommon ""
  StrCmp $SMPROGRAMS "" account
  StrCmp $SMPROGRAMS $R0 account
  StrCpy $GroupCommon "1"
  Return
  account:
  SetShellVarContext current
FunctionEnd

; $SMPROGRAMS the group's Programs folder, as decided.
Function SelectGroupContext
  StrCmp $GroupCommon "1" 0 +3
    SetShellVarContext all
    Return
  SetShellVarContext current
FunctionEnd

; $Group: the earlier group when it is still acceptable, else the first
; free of "ZELK", "ZELK 2", "ZELK 3", ... The earlier group is the common
; group the uninstall entry records (the only folder that may exist
; already), else, from a version that made the account's own group, that
; group's name.
Function ChooseGroup
  Call DecideGroupContext
  Call FindInstallation
  StrCpy $OwnGroup ""
  StrCmp $InstalledDir "" +2
    ReadRegStr $OwnGroup HKLM "${ENTRY_KEY}" "CommonGroup"
  ReadRegStr $PreviousUserGroup HKCU "${PRODUCT_KEY}" "Group"
  StrCpy $PreviousGroup $OwnGroup
  StrCmp $PreviousGroup "" 0 +2
    StrCpy $PreviousGroup $PreviousUserGroup
  StrCpy $R0 $PreviousGroup
  Call CheckGroupName
  StrCpy $Group $PreviousGroup
  StrCmp $Reason "" done
  StrCpy $Group "${DEFAULT_GROUP}"
  StrCpy $R7 1
  loop:
    StrCpy $R0 $Group
    Call CheckGroupName
    StrCmp $Reason "" done
    IntOp $R7 $R7 + 1
    StrCpy $Group "${DEFAULT_GROUP} $R7"
    IntCmp $R7 1000 0 loop
  done:
FunctionEnd

; ---------------------------------------------------------------------------
; Start-up and pages

; uninstall.exe reads the list in the machine's ANSI code page, and
; FileWrite converts to it with best fit: a name the page lacks would be
; listed as another name, the user's file of that name deleted and ours
; left. Such a machine is refused before anything is written.
Function CheckCodePage
  ReadRegStr $0 HKLM "SYSTEM\CurrentControlSet\Control\Nls\CodePage" "ACP"
  !insertmacro ZELK_CODE_PAGE_REFUSES $0 $1
  StrCmp $1 "" done
    MessageBox MB_OK|MB_ICONSTOP "ZELK cannot be installed here: the file $1 cannot be named in this computer's ANSI code page $0, in which the uninstaller reads its list of files. This package was made for code page ${ZELK_CODE_PAGE}." /SD IDOK
    SetErrorLevel 2
    Quit
  done:
FunctionEnd

Function .onInit
  SetShellVarContext current
  Call CheckCodePage
  Call CheckTemporaryDirectory
  ; No page may load its plug-ins from a folder other users could own.
  StrCmp $UnsafeTemp "1" 0 +2
    SetSilent silent
  Call ChooseGroup
  Call FindInstallation
  ; Never two installations and one entry: /D= elsewhere is refused.
  StrCmp $InstalledDir "" check
  StrCmp $InstalledDir $INSTDIR check
    MessageBox MB_OK|MB_ICONSTOP "ZELK is already installed in $InstalledDir.$\r$\nUninstall it first, or install it again into that directory." /SD IDOK
    SetErrorLevel 2
    Quit
  check:
  IfSilent 0 done
  Call CheckTarget
  StrCmp $Reason "" done
    SetErrorLevel 2
    Quit
  done:
FunctionEnd

Function SkipDirectoryWhenInstalled
  StrCmp $InstalledDir "" +2
    Abort
FunctionEnd

Function LeaveDirectoryPage
  Call CheckTarget
  StrCmp $Reason "" +3
    MessageBox MB_OK|MB_ICONSTOP $Reason
    Abort
FunctionEnd

Function ShowGroupPage
  ShowWindow $mui.StartMenuPage.FolderList ${SW_HIDE}
  EnableWindow $mui.StartMenuPage.FolderList 0
FunctionEnd

Function LeaveGroupPage
  ; The page hands its text over only after it has been left: read from
  ; its field (on the pages the plug-in folder is the account's own).
  System::Call 'user32::GetWindowTextW(p $mui.StartMenuPage.Location, w .R0, i ${NSIS_MAX_STRLEN})'
  Call CheckGroupName
  StrCmp $Reason "" +3
    MessageBox MB_OK|MB_ICONSTOP $Reason
    Abort
FunctionEnd

; ---------------------------------------------------------------------------
; Failure and its undoing

; Names what failed (a box on the pages), and ends the installation with
; exit code 2; .onInstFailed then undoes what was written.
Function Fail
  Exch $0
  DetailPrint $0
  StrCmp $Upgrade "1" upgrade
    MessageBox MB_OK|MB_ICONSTOP "$0$\r$\nNothing of ZELK is left installed." /SD IDOK
    Goto done
  upgrade:
    MessageBox MB_OK|MB_ICONSTOP "$0$\r$\nThe installed version of ZELK is left as it was." /SD IDOK
  done:
  SetErrorLevel 2
  Abort
FunctionEnd
!macro FAIL TEXT
  Push "${TEXT}"
  Call Fail
!macroend
!define FAIL "!insertmacro FAIL"

; One file set aside during an upgrade back in its place: what this run
; wrote there was deleted by the undo or is deleted here.
!macro RESTORE_FILE ENTRY NUMBER FOLDER NAME COPY
  StrCpy $R0 "${ENTRY}"
  StrCpy $R1 "${NUMBER}"
  Call RestoreFile
!macroend
Function RestoreFile
  IfFileExists "$INSTDIR\${BACKUP}\$R1" 0 done
    SetFileAttributes "$INSTDIR\$R0" NORMAL
    Delete "$INSTDIR\$R0"
    Rename "$INSTDIR\${BACKUP}\$R1" "$INSTDIR\$R0"
  done:
FunctionEnd

; What this run (and an interrupted run before it) created goes by the
; uninstall's own rules: the new uninstall.exe deletes what Uninstall.add
; names. Over an earlier installation, what was set aside comes back, and
; with it the earlier uninstall.exe, list, entry values and group; a first
; installation leaves nothing. The user's values under Software\Zelk stay.
Function .onInstFailed
  StrCmp $Began "1" 0 done
  Call SelectGroupContext
  DetailPrint "Undoing the installation"
  StrCmp $Added "" +3
    FileClose $Added
    StrCpy $Added ""
  ; Neither this process's current directory nor that of a shell helper
  ; still writing a shortcut's icon (Wine's winemenubuilder) can be removed.
  SetOutPath "$WINDIR"
  StrCmp $Stage "files" 0 +2
    ExecWait '"$INSTDIR\uninstall.exe" installation undo ${ADDED}'
  Delete "$INSTDIR\${ADDED}"
  Delete "$INSTDIR\${NEW_LIST}"
  Delete "$INSTDIR\${SCRATCH}"
  Delete "$INSTDIR\${RESULT}"
  StrCmp $Upgrade "1" 0 first
    !insertmacro ZELK_FILES RESTORE_FILE
    ; The earlier list moved aside says its uninstall.exe was copied whole.
    IfFileExists "$INSTDIR\${BACKUP}\${LIST}" 0 unmarked
      IfFileExists "$INSTDIR\${BACKUP}\uninstall.exe" 0 +3
        Delete "$INSTDIR\uninstall.exe"
        Rename "$INSTDIR\${BACKUP}\uninstall.exe" "$INSTDIR\uninstall.exe"
      Delete "$INSTDIR\${LIST}"
      Rename "$INSTDIR\${BACKUP}\${LIST}" "$INSTDIR\${LIST}"
      Goto restored
    unmarked:
      Delete "$INSTDIR\${BACKUP}\uninstall.exe"
    restored:
    RMDir "$INSTDIR\${BACKUP}"
    StrCmp $EarlierVersion "" +5
      WriteRegStr HKLM "${ENTRY_KEY}" "DisplayVersion" $EarlierVersion
      WriteRegDWORD HKLM "${ENTRY_KEY}" "VersionMajor" $EarlierMajor
      WriteRegDWORD HKLM "${ENTRY_KEY}" "VersionMinor" $EarlierMinor
      WriteRegStr HKLM "${ENTRY_KEY}" "InstallDate" $EarlierDate
    ; The earlier group keeps its shortcuts and its record; a new one goes.
    StrCmp $OwnGroup "" +3
      WriteRegStr HKLM "${ENTRY_KEY}" "CommonGroup" $OwnGroup
      Goto +2
      DeleteRegValue HKLM "${ENTRY_KEY}" "CommonGroup"
    StrCmp $PreviousGroup $Group settings
    Call RemoveGroupShortcuts
    Goto settings
  first:
  Delete "$INSTDIR\uninstall.exe"
  Delete "$INSTDIR\${LIST}"
  Delete "$INSTDIR\Zelk.bat"
  Delete "$INSTDIR\$$UseBat.$$$$$$"
  RMDir "$INSTDIR\${BACKUP}"
  StrCpy $R7 0
  remove:
    RMDir "$INSTDIR"
    IfFileExists "$INSTDIR\*.*" 0 removed
    IntOp $R7 $R7 + 1
    IntCmp $R7 40 removed
    Sleep 500
    Goto remove
  removed:
  Call RemoveGroupShortcuts
  DeleteRegKey HKLM "${ENTRY_KEY}"
  settings:
  ; Register mode's values: the earlier ones again, or none.
  StrCmp $HadGroup "1" 0 +3
    WriteRegStr HKCU "${PRODUCT_KEY}" "Group" $SavedUserGroup
    Goto +2
    DeleteRegValue HKCU "${PRODUCT_KEY}" "Group"
  StrCmp $HadHighlight "1" +2
    DeleteRegKey HKCU "${PRODUCT_KEY}\Highlight"
  DeleteRegKey /ifempty HKCU "${PRODUCT_KEY}"
  done:
FunctionEnd

; Our shortcuts in the groups of an earlier installation other than $Group
; (uninstall mode knows only the last): the account's own group of a
; version before the common group, and an earlier common group of another
; name. Only a name that passes the rule is followed, and only our
; shortcuts go: the user may have put others there since. The account's
; "Group" is a value any of its programs may have written: only a folder
; that holds our ZELK.lnk is taken for a group of ours (an empty StartUp
; folder named there would otherwise go).
Function RemoveEarlierGroups
  Push $Group
  StrCpy $NameOnly "1"
  StrCpy $R8 $Group
  SetShellVarContext current
  StrCmp $GroupCommon "1" +2
  StrCmp $PreviousUserGroup $R8 common
  StrCpy $R0 $PreviousUserGroup
  Call CheckGroupName
  StrCmp $Reason "" 0 common
  IfFileExists "$SMPROGRAMS\$PreviousUserGroup\ZELK.lnk" 0 common
    StrCpy $Group $PreviousUserGroup
    Call RemoveGroupShortcuts
  common:
  Call SelectGroupContext
  StrCmp $GroupCommon "1" 0 done
  StrCmp $OwnGroup $R8 done
  StrCpy $R0 $OwnGroup
  Call CheckGroupName
  StrCmp $Reason "" 0 done
    StrCpy $Group $OwnGroup
    Call RemoveGroupShortcuts
  done:
  StrCpy $NameOnly ""
  Pop $Group
FunctionEnd

; The shortcuts this installer makes in the group $Group, and the group
; folder when that leaves it empty.
Function RemoveGroupShortcuts
  StrCmp $Group "" done
  Delete "$SMPROGRAMS\$Group\ZELK.lnk"
  !ifdef ZELK_README
    Delete "$SMPROGRAMS\$Group\${ZELK_README_LINK}"
  !endif
  RMDir "$SMPROGRAMS\$Group"
  done:
FunctionEnd

; ---------------------------------------------------------------------------
; The program directory

; Makes $INSTDIR when it is missing (its parent exists: CheckTarget): in
; Program Files as Windows makes it, elsewhere at once with the protected
; access list (an empty directory that is not ours is made again so).
Function MakeProgramDirectory
  Call IsInProgramFiles
  IfFileExists "$INSTDIR\*.*" 0 missing
    StrCmp $Ours "1" done
    StrCmp $R2 "1" done
    ClearErrors
    RMDir "$INSTDIR"
    IfErrors 0 missing
      ${FAIL} "Could not replace the empty directory $INSTDIR by one that only administrators can change."
  missing:
  StrCmp $R2 "1" 0 protected
    ClearErrors
    CreateDirectory "$INSTDIR"
    IfErrors 0 done
      ${FAIL} "Could not create the directory $INSTDIR."
  protected:
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "${PROTECTED_DIRECTORY_SDDL}", i 1, *p .r1, p 0) i .r0'
  StrCmp $0 "0" unprotected
  System::Call '*(i 12, p r1, i 0) p .r2'
  System::Call 'kernel32::CreateDirectoryW(w "$INSTDIR", p r2) i .r0'
  System::Free $2
  System::Call 'kernel32::LocalFree(p r1)'
  StrCmp $0 "0" unprotected done
  unprotected:
    ${FAIL} "Could not create the directory $INSTDIR with an access list that only lets administrators change it."
  done:
FunctionEnd

; The product's files that are there already must be free to replace: a
; running zelk.exe is found before anything is changed. $R8: the first
; one in use, "" when none is.
!macro CHECK_FILE_FREE ENTRY NUMBER FOLDER NAME COPY
  StrCpy $R0 "${ENTRY}"
  Call CheckFileFree
!macroend
Function CheckFileFree
  StrCmp $R8 "" 0 done
  IfFileExists "$INSTDIR\$R0" 0 done
  ClearErrors
  ; Opened for writing, nothing written: the image of a running program
  ; and a file another program holds refuse it.
  FileOpen $0 "$INSTDIR\$R0" a
  IfErrors held
  FileClose $0
  Return
  held:
  StrCpy $R8 $R0
  done:
FunctionEnd

; On the pages a box that names the file in use, Retry and Cancel; with /S
; exit code 32 (the file is in use by another process). Either way nothing
; is changed.
Function WaitForFreeFiles
  retry:
  StrCpy $R8 ""
  StrCpy $R0 "uninstall.exe"
  Call CheckFileFree
  !insertmacro ZELK_FILES CHECK_FILE_FREE
  StrCmp $R8 "" done
  DetailPrint "$INSTDIR\$R8 is in use."
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$INSTDIR\$R8 is in use: ZELK is running, or another program holds the file.$\r$\nClose it, then choose Retry. Cancel leaves the installed version as it is." /SD IDCANCEL IDRETRY retry
  SetErrorLevel ${EXIT_IN_USE}
  Quit
  done:
FunctionEnd

; ---------------------------------------------------------------------------
; The lists

; One line of a list: FileWrite converts to the machine's ANSI code page,
; the one uninstall mode reads the list in. Every line is written here; a
; failed write leaves the error flag set for the caller to find.
!macro WRITE_LIST_LINE TEXT
  FileWrite $List "${TEXT}$\r$\n"
!macroend
!define WRITE_LIST_LINE "!insertmacro WRITE_LIST_LINE"
!macro WRITE_BACKUP_LINE ENTRY NUMBER FOLDER NAME COPY
  ${WRITE_LIST_LINE} "${BACKUP}\${NUMBER}"
!macroend

; The new version's list, as it stays: the installer's working files and
; what an upgrade sets aside first (so that the uninstall of a later
; upgrade cut short removes them), what
; register mode writes beside the program on the Windows 95 family, then
; the product's entries.
Function WriteNewList
  DetailPrint "Writing ${LIST}"
  ClearErrors
  FileOpen $List "$INSTDIR\${NEW_LIST}" w
  IfErrors 0 +3
    ${FAIL} "Could not create $INSTDIR\${NEW_LIST}."
  ${WRITE_LIST_LINE} "${NEW_LIST}"
  ${WRITE_LIST_LINE} "${RESULT}"
  ${WRITE_LIST_LINE} "${SCRATCH}"
  ${WRITE_LIST_LINE} "${ADDED}"
  ${WRITE_LIST_LINE} "${BACKUP}\uninstall.exe"
  ${WRITE_LIST_LINE} "${BACKUP}\${LIST}"
  ${WRITE_LIST_LINE} "${BACKUP}"
  ${WRITE_LIST_LINE} "Zelk.bat"
  ${WRITE_LIST_LINE} "$$UseBat.$$$$$$"
  !insertmacro ZELK_LIST_LINES WRITE_LIST_LINE
  IfErrors failed
  FileClose $List
  Return
  failed:
  FileClose $List
  ${FAIL} "Could not write $INSTDIR\${NEW_LIST} (is the disk full?)."
FunctionEnd

; The list in place while this run works, so that an uninstall at any
; moment removes everything: the installer's own working files and what it
; sets aside, the earlier list byte for byte, then the new version's.
Function WriteWorkingList
  ClearErrors
  FileOpen $List "$INSTDIR\${RESULT}" w
  IfErrors 0 +3
    ${FAIL} "Could not create $INSTDIR\${RESULT}."
  ${WRITE_LIST_LINE} "${NEW_LIST}"
  ${WRITE_LIST_LINE} "${ADDED}"
  ${WRITE_LIST_LINE} "${SCRATCH}"
  !insertmacro ZELK_FILES WRITE_BACKUP_LINE
  ${WRITE_LIST_LINE} "${BACKUP}\uninstall.exe"
  ${WRITE_LIST_LINE} "${BACKUP}\${LIST}"
  ${WRITE_LIST_LINE} "${BACKUP}"
  IfErrors failed
  StrCpy $R0 "$INSTDIR\${BACKUP}\${LIST}"
  IfFileExists $R0 copy
  StrCpy $R0 "$INSTDIR\${LIST}"
  IfFileExists $R0 0 copied
  copy:
    ClearErrors
    FileOpen $5 $R0 r
    IfErrors failed
    bytes:
      ClearErrors
      FileReadByte $5 $6
      IfErrors bytes_done
      FileWriteByte $List $6
      Goto bytes
    bytes_done:
    FileClose $5
    ClearErrors
    ; Also ends a last line that had no line end.
    FileWrite $List "$\r$\n"
  copied:
  ${WRITE_LIST_LINE} "Zelk.bat"
  ${WRITE_LIST_LINE} "$$UseBat.$$$$$$"
  !insertmacro ZELK_LIST_LINES WRITE_LIST_LINE
  IfErrors failed
  FileClose $List
  Return
  failed:
  FileClose $List
  ${FAIL} "Could not write $INSTDIR\${RESULT} (is the disk full?)."
FunctionEnd

; Puts the working list in place. Over an earlier installation that has
; not been set aside yet, its uninstall.exe and list go into Uninstall.bak
; first; the list moved there last marks the upgrade as under way.
Function PlaceWorkingList
  StrCmp $Upgrade "1" 0 place
  IfFileExists "$INSTDIR\${BACKUP}\${LIST}" place
  ClearErrors
  CreateDirectory "$INSTDIR\${BACKUP}"
  CopyFiles /SILENT "$INSTDIR\uninstall.exe" "$INSTDIR\${BACKUP}\uninstall.exe"
  IfErrors 0 +3
    ${FAIL} "Could not copy $INSTDIR\uninstall.exe to $INSTDIR\${BACKUP} (is the disk full?)."
  Rename "$INSTDIR\${LIST}" "$INSTDIR\${BACKUP}\${LIST}"
  IfErrors 0 +3
    ${FAIL} "Could not move $INSTDIR\${LIST} to $INSTDIR\${BACKUP}."
  place:
  ClearErrors
  Delete "$INSTDIR\${LIST}"
  Rename "$INSTDIR\${RESULT}" "$INSTDIR\${LIST}"
  IfErrors 0 +3
    ${FAIL} "Could not put $INSTDIR\${LIST} in place."
FunctionEnd

; ---------------------------------------------------------------------------
; The product's files

; Each directory and file this run creates is recorded in Uninstall.add
; before it is made, for the undo; during an upgrade each file there is
; set aside first, as Uninstall.bak\<its number>, unless an interrupted
; run did that already.
Function RecordCreated
  ClearErrors
  FileWrite $Added "$R0$\r$\n"
  IfErrors 0 +3
    ${FAIL} "Could not write $INSTDIR\${ADDED} (is the disk full?)."
FunctionEnd

!macro PLACE_DIRECTORY ENTRY
  StrCpy $R0 "${ENTRY}"
  Call PlaceDirectory
!macroend
Function PlaceDirectory
  IfFileExists "$INSTDIR\$R0\*.*" done
  Call RecordCreated
  ClearErrors
  CreateDirectory "$INSTDIR\$R0"
  IfErrors 0 done
    ${FAIL} "Could not create the directory $INSTDIR\$R0."
  done:
FunctionEnd

!macro PLACE_FILE ENTRY NUMBER FOLDER NAME COPY
  StrCpy $R0 "${ENTRY}"
  StrCpy $R1 "${NUMBER}"
  Call BeforeFile
  SetOutPath "${FOLDER}"
  File "/oname=${NAME}" "${COPY}"
!macroend
Function BeforeFile
  StrCmp $Upgrade "1" 0 record
  IfFileExists "$INSTDIR\${BACKUP}\$R1" record
  IfFileExists "$INSTDIR\$R0" 0 record
  ClearErrors
  Rename "$INSTDIR\$R0" "$INSTDIR\${BACKUP}\$R1"
  IfErrors 0 record
    ${FAIL} "Could not set aside $INSTDIR\$R0 (is it in use?)."
  record:
  IfFileExists "$INSTDIR\$R0" done
  Call RecordCreated
  done:
FunctionEnd

; ---------------------------------------------------------------------------
; What Apps & features, winget, Chocolatey and Intune read

; $R0: today's date as YYYYMMDD, from the list's time of writing (a file
; time: 100 ns since 1601 in UTC) and the time zone's bias, without a
; plug-in. The minutes are the file time, shifted right by 8, divided by
; 2343750 four bits at a time, so that no step leaves 31 bits.
Function InstallDate
  GetFileTime "$INSTDIR\${LIST}" $0 $1
  IntOp $2 $0 >>> 8
  IntOp $3 $0 << 24
  IntOp $4 $1 >>> 8
  IntOp $3 $3 | $4
  StrCpy $5 0   ; remainder
  StrCpy $6 0   ; quotient: minutes since 1601
  StrCpy $7 28
  high:
    IntOp $8 $2 >>> $7
    IntOp $8 $8 & 15
    Call DivideStep
    IntOp $7 $7 - 4
    IntCmp $7 0 high 0 high
  StrCpy $7 28
  low:
    IntOp $8 $3 >>> $7
    IntOp $8 $8 & 15
    Call DivideStep
    IntOp $7 $7 - 4
    IntCmp $7 0 low 0 low
  ; Local time is UTC minus the bias (minutes).
  ReadRegDWORD $0 HKLM "SYSTEM\CurrentControlSet\Control\TimeZoneInformation" "ActiveTimeBias"
  IntOp $0 $0 + 0
  IntOp $6 $6 - $0
  IntOp $0 $6 / 1440
  ; Days since 1601-01-01 to a civil date (days since 0000-03-01 first).
  IntOp $0 $0 - 134774
  IntOp $0 $0 + 719468
  IntOp $1 $0 / 146097                  ; era
  IntOp $2 $1 * 146097
  IntOp $2 $0 - $2                      ; day of era
  IntOp $3 $2 / 1460
  IntOp $3 $2 - $3
  IntOp $4 $2 / 36524
  IntOp $3 $3 + $4
  IntOp $4 $2 / 146096
  IntOp $3 $3 - $4
  IntOp $3 $3 / 365                     ; year of era
  IntOp $4 $3 * 365
  IntOp $5 $3 / 4
  IntOp $4 $4 + $5
  IntOp $5 $3 / 100
  IntOp $4 $4 - $5
  IntOp $4 $2 - $4                      ; day of year, from March
  IntOp $5 $4 * 5
  IntOp $5 $5 + 2
  IntOp $5 $5 / 153                     ; month from March
  IntOp $6 $5 * 153
  IntOp $6 $6 + 2
  IntOp $6 $6 / 5
  IntOp $6 $4 - $6
  IntOp $6 $6 + 1                       ; day
  IntOp $7 $1 * 400
  IntOp $7 $7 + $3                      ; year
  IntCmp $5 10 0 march january
  january:
    IntOp $5 $5 - 9
    IntOp $7 $7 + 1
    Goto date
  march:
    IntOp $5 $5 + 3
  date:
  IntOp $7 $7 * 10000
  IntOp $5 $5 * 100
  IntOp $R0 $7 + $5
  IntOp $R0 $R0 + $6
FunctionEnd

; One four-bit step of the long division: $8 the next bits, $5 the
; remainder, $6 the quotient.
Function DivideStep
  IntOp $5 $5 << 4
  IntOp $5 $5 | $8
  IntOp $9 $5 / 2343750
  IntOp $6 $6 << 4
  IntOp $6 $6 | $9
  IntOp $9 $9 * 2343750
  IntOp $5 $5 - $9
FunctionEnd

; The new version's values, once its files are in place; EstimatedSize
; follows when installation mode has measured what stays.
Function WriteEntryValues
  ; Its reading the time zone may set the error flag.
  Call InstallDate
  ClearErrors
  WriteRegStr HKLM "${ENTRY_KEY}" "DisplayVersion" "${ZELK_VERSION}"
  WriteRegDWORD HKLM "${ENTRY_KEY}" "VersionMajor" ${ZELK_VERSION_MAJOR}
  WriteRegDWORD HKLM "${ENTRY_KEY}" "VersionMinor" ${ZELK_VERSION_MINOR}
  WriteRegStr HKLM "${ENTRY_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${ENTRY_KEY}" "DisplayIcon" "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${ENTRY_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${ENTRY_KEY}" "InstallDate" $R0
  WriteRegDWORD HKLM "${ENTRY_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${ENTRY_KEY}" "NoRepair" 1
  WriteRegStr HKLM "${ENTRY_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  IfErrors 0 +3
    ${FAIL} "Could not complete the uninstall entry."
FunctionEnd

; What kind of run this is, once the target is ZELK's or free: $Upgrade
; "1" over an earlier installation (or an interrupted upgrade, whose
; Uninstall.bak holds the earlier list); $Resumed "1" over what an
; interrupted run left. The earlier values, for the undo.
Function ChooseKind
  StrCpy $Upgrade ""
  StrCpy $Resumed ""
  StrCpy $EarlierVersion ""
  ClearErrors
  ReadRegStr $SavedUserGroup HKCU "${PRODUCT_KEY}" "Group"
  StrCpy $HadGroup "1"
  IfErrors 0 +2
    StrCpy $HadGroup ""
  EnumRegKey $0 HKCU "${PRODUCT_KEY}\Highlight" 0
  StrCpy $HadHighlight "1"
  StrCmp $0 "" 0 +2
    StrCpy $HadHighlight ""
  StrCmp $Ours "1" 0 done
  ReadRegStr $EarlierVersion HKLM "${ENTRY_KEY}" "DisplayVersion"
  ReadRegDWORD $EarlierMajor HKLM "${ENTRY_KEY}" "VersionMajor"
  ReadRegDWORD $EarlierMinor HKLM "${ENTRY_KEY}" "VersionMinor"
  ReadRegStr $EarlierDate HKLM "${ENTRY_KEY}" "InstallDate"
  IfFileExists "$INSTDIR\${BACKUP}\${LIST}" 0 +4
    StrCpy $Upgrade "1"
    StrCpy $Resumed "1"
    Goto done
  StrCmp $EarlierVersion "" 0 +3
    StrCpy $Resumed "1"
    Goto first
  StrCpy $Upgrade "1"
  Goto done
  first:
  ; An interrupted first installation's values are its own, not the user's.
  StrCpy $HadGroup ""
  StrCpy $HadHighlight ""
  done:
FunctionEnd

; ---------------------------------------------------------------------------

Section "ZELK file manager"
  Call SelectGroupContext
  ; Checked again here: on the pages the directory page may not have shown.
  Call CheckTarget
  StrCmp $Reason "" +3
    ${FAIL} $Reason
  StrCpy $R0 $Group
  Call CheckGroupName
  StrCmp $Reason "" +3
    ${FAIL} $Reason
  Call ChooseKind
  StrCmp $Ours "1" 0 +2
    Call WaitForFreeFiles

  StrCpy $Began "1"
  ; First of all, the directory this installation goes to: run again, the
  ; installer knows what an interrupted run left there as its own.
  StrCmp $Ours "1" marked
    ClearErrors
    WriteRegStr HKLM "${ENTRY_KEY}" "InstallLocation" "$INSTDIR"
    IfErrors 0 marked
      ${FAIL} "Could not write the uninstall entry."
  marked:
  Call MakeProgramDirectory
  SetOutPath "$INSTDIR"
  Call WriteNewList
  Call WriteWorkingList
  Call PlaceWorkingList
  File "/oname=uninstall.exe" "${ZELK_UNINSTALL}"
  StrCpy $Stage "files"

  ; Nothing is written through a folder that is a link, by the program's
  ; own rules for list entries.
  ClearErrors
  ExecWait '"$INSTDIR\uninstall.exe" installation check ${NEW_LIST}' $0
  IfErrors 0 +3
    ${FAIL} "Could not run $INSTDIR\uninstall.exe."
  StrCmp $0 "0" +3
    ${FAIL} "A folder in $INSTDIR that ZELK installs into is a link to another place, or a path there is too long."

  DetailPrint "Registering ZELK"
  ClearErrors
  ExecWait '"$INSTDIR\uninstall.exe" register $Group' $0
  IfErrors 0 +3
    ${FAIL} "Could not run $INSTDIR\uninstall.exe."
  ; Register mode reports nothing: what it wrote is read back.
  ReadRegStr $0 HKLM "${ENTRY_KEY}" "UninstallString"
  ReadRegStr $1 HKCU "${PRODUCT_KEY}" "Group"
  StrCmp $0 '"$INSTDIR\uninstall.exe"' +2
  StrCmp $0 "$INSTDIR\uninstall.exe" 0 unregistered
  StrCmp $1 $Group registered
  unregistered:
    ${FAIL} "Registration failed: the uninstall entry or the Start-menu folder's name was not recorded."
  registered:

  ClearErrors
  FileOpen $Added "$INSTDIR\${ADDED}" a
  IfErrors 0 opened
    StrCpy $Added ""
    ${FAIL} "Could not create $INSTDIR\${ADDED}."
  opened:
  FileSeek $Added 0 END
  !insertmacro ZELK_DIRECTORIES PLACE_DIRECTORY
  !insertmacro ZELK_FILES PLACE_FILE
  FileClose $Added
  StrCpy $Added ""
  SetOutPath "$INSTDIR"

  ; Recorded before the first shortcut, where every account reads it:
  ; whoever uninstalls removes the common group. The account's "Group",
  ; which register mode wrote, would name a folder of the same name in this
  ; account's own Programs folder, which is not ZELK's.
  StrCmp $GroupCommon "1" 0 shortcuts
    ClearErrors
    WriteRegStr HKLM "${ENTRY_KEY}" "CommonGroup" $Group
    IfErrors 0 +3
      ${FAIL} "Could not record the Start-menu folder $Group in the uninstall entry."
    DeleteRegValue HKCU "${PRODUCT_KEY}" "Group"
  shortcuts:

  ; After the files: Wine's shell helper for each shortcut waits, in this
  ; directory, until the shortcut's target exists.
  ClearErrors
  CreateDirectory "$SMPROGRAMS\$Group"
  CreateShortCut "$SMPROGRAMS\$Group\ZELK.lnk" "$INSTDIR\zelk.exe"
  !ifdef ZELK_README
    CreateShortCut "$SMPROGRAMS\$Group\${ZELK_README_LINK}" "$INSTDIR\${ZELK_README}"
  !endif
  IfErrors 0 +3
    ${FAIL} "Could not create the shortcuts in the Start-menu folder $Group."

  ; Everything is in place: the entry's values say so, and installation
  ; mode deletes what the new version does not ship (the earlier version's
  ; files, what was set aside) and writes the final list. No undo after
  ; this point.
  Call WriteEntryValues
  StrCpy $Began ""
  DetailPrint "Removing what the new version does not ship"
  ClearErrors
  ExecWait '"$INSTDIR\uninstall.exe" installation commit ${LIST} ${NEW_LIST}' $0
  IfErrors unfinished
  StrCmp $0 "0" 0 unfinished
  ClearErrors
  Delete "$INSTDIR\${LIST}"
  Rename "$INSTDIR\${RESULT}" "$INSTDIR\${LIST}"
  IfErrors unfinished
  Delete "$INSTDIR\${NEW_LIST}"
  Delete "$INSTDIR\${ADDED}"
  ; The earlier list set aside goes first: it marks an upgrade under way.
  Delete "$INSTDIR\${BACKUP}\${LIST}"
  Delete "$INSTDIR\${BACKUP}\uninstall.exe"
  RMDir "$INSTDIR\${BACKUP}"
  ; What ZELK's files take, now that only they are left.
  ExecWait '"$INSTDIR\uninstall.exe" installation measure ${LIST}'

  ; Earlier groups that are not the chosen one lose our shortcuts:
  ; uninstall mode knows only the last name.
  Call RemoveEarlierGroups
  Goto done
  unfinished:
    ; The working list still names everything: running the installer
    ; again finishes, and the uninstall removes it all.
    MessageBox MB_OK|MB_ICONEXCLAMATION "ZELK ${ZELK_VERSION} is installed, but the files of the earlier version could not all be cleaned up (is the disk full?). Run the installer again to finish." /SD IDOK
    SetErrorLevel 2
  done:
SectionEnd
