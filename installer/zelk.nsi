; The ZELK installer. scripts/package builds it with:
;   ZELK_PRODUCT    the generated include naming the staged product's files
;                   and the lines of its list file
;   ZELK_UNINSTALL  the freshly built uninstall.exe
;   ZELK_OUTFILE    where ZelkSetup.exe goes
; It installs the files, writes Uninstall.lst on the target machine (so
; that it is in that machine's ANSI code page), makes the Start-menu group
; and hands registration to "uninstall.exe register <group>": the uninstall
; entry and the group name are uninstall.exe's business, not ours.

Unicode true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "${ZELK_PRODUCT}"

!define ENTRY_KEY "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\ZELK manager"
!define DEFAULT_GROUP "ZELK"

Name "ZELK file manager"
OutFile "${ZELK_OUTFILE}"
InstallDir "$PROGRAMFILES\ZELK"
; Installed before: offer the same directory (the entry names uninstall.exe).
InstallDirRegKey HKLM "${ENTRY_KEY}" "UninstallString"
ShowInstDetails show

Var Group
Var PreviousGroup

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
; Installed again: into the same directory, so that one installation stays
; (/D= still chooses another one).
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipDirectoryWhenInstalled
!insertmacro MUI_PAGE_DIRECTORY
; Every installation has a group: uninstall mode removes it by name.
!define MUI_STARTMENUPAGE_NODISABLE
!define MUI_STARTMENUPAGE_DEFAULTFOLDER "${DEFAULT_GROUP}"
!insertmacro MUI_PAGE_STARTMENU Application $Group
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  ; The group of an earlier installation, as register mode stored it.
  SetShellVarContext current
  ReadRegStr $PreviousGroup HKCU "Software\Zelk" "Group"
  StrCpy $Group $PreviousGroup
FunctionEnd

Function SkipDirectoryWhenInstalled
  IfFileExists "$INSTDIR\uninstall.exe" 0 +2
    Abort
FunctionEnd

; $R0: a line of the earlier list, trimmed of its line end and trailing
; blanks; $R2 becomes "1" when the new list names it anyway.
Function IsListedAnyway
  StrCpy $R2 "1"
  StrCmp $R0 "uninstall.exe" done
  StrCmp $R0 "Uninstall.lst" done
  StrCmp $R0 "Zelk.bat" done
  StrCmp $R0 "$$UseBat.$$$$$$" done
  !insertmacro ZELK_LISTED_ENTRIES done
  StrCpy $R2 ""
  done:
FunctionEnd

Function TrimLineEnd
  loop:
    StrCpy $R1 $R0 1 -1
    StrCmp $R1 "$\r" cut
    StrCmp $R1 "$\n" cut
    StrCmp $R1 " " cut
    StrCmp $R1 "$\t" cut
    Return
  cut:
    StrCpy $R0 $R0 -1
    Goto loop
FunctionEnd

; What an earlier installation listed that this one does not install but
; is still there (files of an older version): kept in $PLUGINSDIR\kept.lst
; so that the new list names them too, ahead of the new entries. Each of
; them is a file, or a directory holding only such entries, so the one-pass
; order holds.
Function KeepEarlierEntries
  FileOpen $4 "$PLUGINSDIR\kept.lst" w
  ClearErrors
  FileOpen $3 "$INSTDIR\Uninstall.lst" r
  IfErrors done
  next:
    ClearErrors
    FileRead $3 $R0
    IfErrors close
    Call TrimLineEnd
    StrCmp $R0 "" next
    Call IsListedAnyway
    StrCmp $R2 "1" next
    IfFileExists "$INSTDIR\$R0" 0 next
    FileWrite $4 "$R0$\r$\n"
    Goto next
  close:
    FileClose $3
  done:
  FileClose $4
FunctionEnd

Section "ZELK file manager"
  SetOutPath "$INSTDIR"
  InitPluginsDir
  Call KeepEarlierEntries

  !insertmacro ZELK_INSTALL_FILES
  SetOutPath "$INSTDIR"
  File "/oname=uninstall.exe" "${ZELK_UNINSTALL}"

  ; FileWrite converts to the machine's ANSI code page, the one uninstall
  ; mode reads the list in.
  DetailPrint "Writing Uninstall.lst"
  FileOpen $0 "$INSTDIR\Uninstall.lst" w
  FileOpen $3 "$PLUGINSDIR\kept.lst" r
  kept:
    ClearErrors
    FileRead $3 $R0
    IfErrors kept_done
    FileWrite $0 $R0
    Goto kept
  kept_done:
  FileClose $3
  ; What register mode writes beside the program on the Windows 95 family.
  FileWrite $0 "Zelk.bat$\r$\n"
  FileWrite $0 "$$UseBat.$$$$$$$\r$\n"
  !insertmacro ZELK_LIST_LINES $0
  FileClose $0

  ; A group of an earlier installation that is not the chosen one would
  ; never be removed: uninstall mode knows only the last name.
  SetShellVarContext current
  StrCmp $Group "" 0 +2
    StrCpy $Group "${DEFAULT_GROUP}"
  StrCmp $PreviousGroup "" group
  StrCmp $PreviousGroup $Group group
    Delete "$SMPROGRAMS\$PreviousGroup\ZELK.lnk"
    !ifdef ZELK_README
      Delete "$SMPROGRAMS\$PreviousGroup\${ZELK_README_LINK}"
    !endif
    RMDir "$SMPROGRAMS\$PreviousGroup"
  group:
  CreateDirectory "$SMPROGRAMS\$Group"
  CreateShortCut "$SMPROGRAMS\$Group\ZELK.lnk" "$INSTDIR\zelk.exe"
  !ifdef ZELK_README
    CreateShortCut "$SMPROGRAMS\$Group\${ZELK_README_LINK}" "$INSTDIR\${ZELK_README}"
  !endif

  DetailPrint "Registering ZELK"
  ExecWait '"$INSTDIR\uninstall.exe" register $Group'
SectionEnd
