; The suite's installer, for the user who runs it: no elevation, the run directory in the
; user's own program folder, the user's shortcuts and an uninstall entry in HKCU. The wizard
; unpacks the release into its temporary folder; the installation's own program, uninst.exe
; (installer/win/main.cpp), puts it in place from there: one installation of a folder at a
; time, nothing changed while a program of the folder runs, every file in place or none,
; journaled as an update is, the uninstall entry (with DisplayVersion) and the shortcuts in the
; same transaction. Its exit code is the installer's. The same uninst.exe, named by the entry,
; takes the installation away.
;   makensis -DARCH=x86|amd64 -DRUN_DIR=<run directory> -DUNINSTALLER=<uninst.exe> -DICON=<vexora.ico>
;            -DOUT_FILE=<installer> -DVERSION=<version> -DVERSION_QUAD=<a.b.c.d> vexora.nsi
; The version comes from the build (cmake/Release.cmake), which has it from CMakeLists.txt.
Unicode true
!include "MUI2.nsh"
!include "LogicLib.nsh"

!define PRODUCT "Vexora网视"
!ifndef VERSION
  !error "VERSION comes from the build: cmake --build <build> --target release"
!endif
!ifndef VERSION_QUAD
  !error "VERSION_QUAD comes from the build: cmake --build <build> --target release"
!endif
!define PUBLISHER "Vexora"
; Where uninst.exe writes the entry (the wizard finds the folder of an earlier installation there).
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vexora"

; Exit codes of uninst.exe besides 0 (it said why, unless silent): the user cancelled, a
; program still runs, a file could not be put in place (nothing changed), another
; installation was busy with the folder.
!if "${ARCH}" == "amd64"
  Target amd64-unicode
!else
  Target x86-unicode
!endif

Name "${PRODUCT} ${VERSION}"
OutFile "${OUT_FILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Vexora"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
SetCompressor /SOLID lzma
; The same run directory gives the same installer, byte for byte: the files' times are not
; stored (an installed file takes the time it was written), only their bytes.
SetDateSave off
VIProductVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\vexora.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_LANGUAGE "SimpChinese"

Var Code  ; uninst.exe's exit code

Function .onInit
  SetShellVarContext current
FunctionEnd

Section
  ; The release, unpacked where nothing of the installation is: the wizard counts its size.
  InitPluginsDir
  SetOutPath "$PLUGINSDIR\release\sk"
  File "${RUN_DIR}/sk/mb.ht"
  File "${RUN_DIR}/sk/tv.vx"
  SetOutPath "$PLUGINSDIR\release"
  File "${RUN_DIR}/vexora.exe"
  File "${RUN_DIR}/update.exe"
  File "${RUN_DIR}/powoff.exe"
  File "${RUN_DIR}/更新日志.txt"
  File "/oname=uninst.exe" "${UNINSTALLER}"
  ; Put in place by the installation's own program, whose messages belong to this wizard.
  ClearErrors
  ${If} ${Silent}
    ExecWait '"$PLUGINSDIR\release\uninst.exe" "/install=$INSTDIR" /S' $Code
  ${Else}
    ExecWait '"$PLUGINSDIR\release\uninst.exe" "/install=$INSTDIR" /owner=$HWNDPARENT' $Code
  ${EndIf}
  ; Out of the temporary folder before it goes.
  SetOutPath $TEMP
  ${If} ${Errors}
  ${OrIf} $Code != 0
    ${IfThen} $Code == "" ${|} StrCpy $Code 3 ${|}
    SetErrorLevel $Code
    Quit
  ${EndIf}
SectionEnd
