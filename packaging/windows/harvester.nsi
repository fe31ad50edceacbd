; The Windows installer: the programs with their DLLs and Qt plugins in Program Files, the
; Start-menu entry, the uninstaller in Apps & features, and on request the daily harvest task.
; Built on Linux by scripts/package-windows, which passes
;   VERSION       the package's version, 1.1.0+git<count>.<hash> (cmake/PackageVersion.cmake)
;   VERSION_QUAD  the same as four numbers, 1.1.0.<count>, for the file's version resource
;   STAGE         the folder of the files to install
;   OUTFILE       the installer to write
; /S installs silently (the default sections, so no scheduled task); the uninstaller takes /S too.

; A 64-bit installer for the 64-bit programs: it also runs where no 32-bit layer is (a Wine of
; wine64 alone).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Harvester"
!define TASK_NAME "Harvester\Daily harvest"

Name "Harvester"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Harvester"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Harvester ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIAddVersionKey "ProductName" "Harvester"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Harvester installer"
VIAddVersionKey "CompanyName" "harvester team"
VIAddVersionKey "LegalCopyright" "harvester team"

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartFromMenuEntry
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "Harvester needs 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

; The finish page's "Run" starts the program as the menu entry does, in the catalogue's folder.
Function StartFromMenuEntry
  SetShellVarContext all
  ExecShell "open" "$SMPROGRAMS\Harvester.lnk"
FunctionEnd

Section "Harvester" SectionPrograms
  SectionIn RO
  ; An older installation goes first, by its own uninstaller, run in place (_?=) and waited
  ; for; it leaves the user's files, as every uninstall does, and with /UPGRADE the scheduled
  ; task, which names the programs by a path that stays. Its own file stays behind then.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    ExecWait '"$0\uninstall.exe" /S /UPGRADE _?=$0'
    Delete "$0\uninstall.exe"
    RMDir "$0"
  ${EndIf}

  SetOutPath "$INSTDIR"
  File /r "${STAGE}/*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Harvester"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "harvester team"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\harvester.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $1 $2 $3
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $1

  ; The program opens katalog.mdb in its working folder and reads no setting for it: the entry
  ; runs harvester-start.exe, which makes the desktop catalogue's folder with an empty catalogue
  ; on each user's first start, as the Linux menu entry's launcher does, and starts the program
  ; there. The entry's working folder is that folder, written unexpanded so that each user's own
  ; %LOCALAPPDATA% holds; the shell starts the entry also while the folder is missing, and the
  ; launcher finds the folder itself.
  SetShellVarContext all
  StrCpy $OUTDIR "%LOCALAPPDATA%\harvester"
  CreateShortCut "$SMPROGRAMS\Harvester.lnk" "$INSTDIR\harvester-start.exe" "" \
    "$INSTDIR\harvester.exe" 0 SW_SHOWNORMAL "" "Browse and harvest the price catalogue"

  ; The installing user's folders, and an empty catalogue when there is none, ready before the
  ; first start (the settings folder, too, which nothing else makes).
  SetShellVarContext current
  CreateDirectory "$APPDATA\harvester"
  CreateDirectory "$LOCALAPPDATA\harvester"
  ${IfNot} ${FileExists} "$LOCALAPPDATA\harvester\katalog.mdb"
    SetOutPath "$LOCALAPPDATA\harvester"
    nsExec::Exec '"$INSTDIR\make-katalog.exe"'
    Pop $0
  ${EndIf}
  SetOutPath "$INSTDIR"
SectionEnd

; The daily harvest of %APPDATA%\harvester\listings into the desktop catalogue, for the
; installing user; offered, not made by default.
Section /o "Daily harvest (Task Scheduler)" SectionTask
  nsExec::ExecToLog 'schtasks /Create /F /TN "${TASK_NAME}" /XML "$INSTDIR\katalog-harvest-task.xml"'
  Pop $0
  ${If} $0 != 0
    DetailPrint "The daily harvest task was not made (schtasks: $0)."
  ${EndIf}
SectionEnd

; Removes the programs, the entry, the task and the registration; the catalogue, the settings
; and the listings in the user's folders stay. /UPGRADE (from a newer installer) keeps the task.
Section "Uninstall"
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/UPGRADE" $R1
  ${If} ${Errors}
    nsExec::Exec 'schtasks /Delete /F /TN "${TASK_NAME}"'
    Pop $0
  ${EndIf}
  SetShellVarContext all
  Delete "$SMPROGRAMS\Harvester.lnk"
  ; Only an installation's own folder, never the one it was put in.
  ${If} ${FileExists} "$INSTDIR\harvester.exe"
    RMDir /r "$INSTDIR"
  ${Else}
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
