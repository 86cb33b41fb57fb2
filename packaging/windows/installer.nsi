; The Windows installer (Debian's NSIS; packaging/windows/package runs
; makensis with the defines below). It installs for every user of the
; machine into Program Files\plasmascape: the files of the zip, a Start
; menu entry with the exe's icon, an uninstaller, and the entry of
; Settings > Apps (Add/Remove programs). The uninstaller deletes exactly
; those, file by file, and the folder once it is empty. Installed over an
; earlier install, it runs that one's uninstaller first, so that no file
; of the old version stays behind that the new uninstaller would not know.
;
; Defines: VERSION, STAGE (the folder of the zip's files), FILES (their
; install and uninstall lists), SIZE_KB, ICON, OUTFILE.
; Silent: setup.exe /S [/D=FOLDER]; uninstall.exe /S.

; A 64-bit installer, as the program is: it writes the 64-bit registry
; view and Program Files, and needs no 32-bit Windows layer (wine64 alone
; runs it).
Target amd64-unicode
ManifestSupportedOS all
!include MUI2.nsh
!include LogicLib.nsh
!include ${FILES}

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\plasmascape"

Name "plasmascape ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\plasmascape"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
BrandingText "plasmascape ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "plasmascape"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "plasmascape ${VERSION} installer"
VIAddVersionKey /LANG=1033 "LegalCopyright" "see LICENSE.txt"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "plasmascape"
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    ; In place (_?=), so that it is done when ExecWait returns; it cannot
    ; delete itself while it runs.
    ExecWait '"$0\uninstall.exe" /S _?=$0'
    Delete "$0\uninstall.exe"
    RMDir "$0"
  ${EndIf}
  !insertmacro PS_INSTALL_FILES
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Started from the menu, the viewer works in the user's own folder,
  ; where F12 and F9 can write their pictures and clips (Program Files
  ; takes none); the shortcut keeps the variable, and Windows expands it
  ; for whoever starts it.
  StrCpy $OUTDIR "%USERPROFILE%"
  CreateShortcut "$SMPROGRAMS\plasmascape.lnk" "$INSTDIR\plasmascape.exe" "" \
    "$INSTDIR\plasmascape.exe" 0 SW_SHOWNORMAL "" "Fly over a fractal landscape"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "plasmascape"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The plasmascape developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\plasmascape.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\plasmascape.lnk"
  !insertmacro PS_UNINSTALL_FILES
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: what the user put there (pictures, clips) stays.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
