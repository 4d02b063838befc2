; The suite's installer, for the user who runs it: no elevation, the run directory in the
; user's own program folder, the user's shortcuts and an uninstall entry in HKCU. It never
; leaves a mixed installation: while a program of the installation runs it changes nothing,
; and it puts every file in place or none. The uninstaller takes away exactly what the
; installation owns (the files listed in its record, what the programs make, what an update
; left aside) and, when it cannot, keeps everything and its entry so that it can run again.
;   makensis -DARCH=x86|amd64 -DRUN_DIR=<run directory> -DICON=<vexora.ico> -DOUT_FILE=<installer>
;            -DVERSION=<version> -DVERSION_QUAD=<a.b.c.d> vexora.nsi
; The version comes from the build (cmake/Release.cmake), which has it from CMakeLists.txt.
Unicode true
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WinMessages.nsh"

!define PRODUCT "Vexora网视"
!ifndef VERSION
  !error "VERSION comes from the build: cmake --build <build> --target release"
!endif
!ifndef VERSION_QUAD
  !error "VERSION_QUAD comes from the build: cmake --build <build> --target release"
!endif
!define PUBLISHER "Vexora"
; The updater writes DisplayVersion under the same key after an update.
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vexora"

; The installation's record of its files: one path a line, relative to the installation
; folder, backslashes, CRLF, in the ANSI code page. The updater appends what an update adds.
!define RECORD "install.vxfiles"
; What the installer ships, as the record names it.
!define SHIPPED "vexora.exe|update.exe|powoff.exe|更新日志.txt|sk\mb.ht|sk\tv.vx"
; What one installation puts in place, all or nothing: the shipped files, the uninstaller
; and the record, the record last.
!define INSTALLED "${SHIPPED}|uninst.exe|${RECORD}"
; The installation's programs: while one of them runs, nothing is replaced or removed.
!define PROGRAMS "vexora.exe|update.exe|powoff.exe"
; The top-level windows whose closing ends those programs.
!define WINDOW_CLASSES "VexoraMainWindow|VexoraUpdaterWindow|VexoraScheduleWindow"
; What the programs make in the folder: the viewer's settings and ad list, the update's
; journal and its record of what it set aside.
!define MADE_BY_PROGRAMS "conver.ini|ad.vxtxt|update.vxjournal|update.vxaside|update.vxaside.tmp"
; A new file waits beside its destination; an old one is set aside beside it until every file
; is in. Both names fall under the leftovers the uninstaller removes (<name>.vxnew*,
; <name>.vxold*), so that nothing an interrupted run leaves outlives the installation.
!define STAGED ".vxnew.setup"
!define ASIDE ".vxold.setup"
!define ASIDE_LENGTH 12
; How long a silent run waits for the programs it asked to close, polling.
!define CLOSE_PATIENCE_MS 10000
!define CLOSE_POLL_MS 250
; Exit codes besides 0: the user cancelled; a program still runs (silent); a file could not
; be put in place or taken away. In each case nothing was changed.
!define EXIT_CANCELLED 1
!define EXIT_RUNNING 2
!define EXIT_FAILED 3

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
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\vexora.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Var Items      ; a "|"-separated list being walked
Var Item       ; the item PopItem took from it
Var Line       ; a record line, as read, then as judged
Var Done       ; 1 when the record has no more lines
Var Record     ; the record being read
Var List       ; the list being written: the staged record, or the uninstaller's list of what it owns
Var Running    ; the installation's programs that run, one a line, as the user knows them
Var Failed     ; what could not be put in place or set aside; empty while all goes well
Var Committed  ; how many of the installed files are in place
Var HadFolder  ; 1 when the installation folder was there before this run
Var HadSkins   ; 1 when its "sk" folder was there
Var Size       ; bytes of what is installed

; ---------------------------------------------------------------------------------------
; Pieces the installer and the uninstaller share (NSIS wants "un." copies for the latter).

!macro SHARED_FUNCTIONS un ACTION READ WRITE
; Takes the first item of $Items into $Item ("" when the list is empty) and leaves the rest.
Function ${un}PopItem
  Push $0
  Push $1
  StrCpy $0 0
  ${Do}
    StrCpy $1 $Items 1 $0
    ${If} $1 == "|"
    ${OrIf} $1 == ""
      ${ExitDo}
    ${EndIf}
    IntOp $0 $0 + 1
  ${Loop}
  StrCpy $Item $Items $0
  IntOp $0 $0 + 1
  StrCpy $Items $Items "" $0
  Pop $1
  Pop $0
FunctionEnd

; Judges $Line, a record line with or without its line end, as Windows would read it: the
; relative path inside the installation folder, with backslashes, or "" when it could name
; anything else. Refused: an empty line, a root ("\x", "/x", "\\server"), a drive or stream
; (":"), any ".." (a parent folder, or a name too odd to trust), and the characters that
; make a pattern of a name (* ? and the DOS wildcards < > ") or cannot be in one (|).
Function ${un}JudgeRecordLine
  Push $0
  Push $1
  Push $2
  StrCpy $2 ""
  StrCpy $0 0
  ${Do}
    StrCpy $1 $Line 1 $0
    ${If} $1 == ""
    ${OrIf} $1 == "$\r"
    ${OrIf} $1 == "$\n"
      ${ExitDo}
    ${EndIf}
    ${If} $1 == ":"
    ${OrIf} $1 == "*"
    ${OrIf} $1 == "?"
    ${OrIf} $1 == "<"
    ${OrIf} $1 == ">"
    ${OrIf} $1 == '"'
    ${OrIf} $1 == "|"
      StrCpy $2 ""
      Goto done
    ${EndIf}
    ${IfThen} $1 == "/" ${|} StrCpy $1 "\" ${|}
    StrCpy $2 "$2$1"
    IntOp $0 $0 + 1
  ${Loop}
  StrCpy $1 $2 1
  ${If} $1 == "\"
    StrCpy $2 ""
    Goto done
  ${EndIf}
  StrCpy $0 0
  ${Do}
    StrCpy $1 $2 2 $0
    ${IfThen} $1 == "" ${|} ${ExitDo} ${|}
    ${If} $1 == ".."
      StrCpy $2 ""
      ${ExitDo}
    ${EndIf}
    IntOp $0 $0 + 1
  ${Loop}
done:
  StrCpy $Line $2
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Reads the next line of the record ($Record) into $Line, judged; $Done = 1 at its end. A
; line longer than an NSIS string arrives in pieces: all of it is refused.
Function ${un}ReadRecordLine
  Push $0
  Push $1
  ClearErrors
  FileRead $Record $Line
  ${If} ${Errors}
    StrCpy $Done 1
    StrCpy $Line ""
  ${Else}
    StrLen $0 $Line
    IntOp $0 $0 + 1
    StrCpy $1 $Line 1 -1
    ${If} $0 >= ${NSIS_MAX_STRLEN}
    ${AndIf} $1 != "$\n"
      ${Do}
        ClearErrors
        FileRead $Record $Line
        ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
        StrCpy $1 $Line 1 -1
      ${LoopUntil} $1 == "$\n"
      StrCpy $Line ""
    ${Else}
      Call ${un}JudgeRecordLine
    ${EndIf}
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

; Appends $Line to the list file $List unless the list has it already (as Windows compares
; names: without regard to case). Sets $Failed when the list cannot be written.
Function ${un}AppendUnique
  Push $0
  FileSeek $List 0 SET
  ${Do}
    ClearErrors
    ${READ} $List $0
    ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
    StrCpy $0 $0 -2
    ${If} $0 == $Line
      Pop $0
      Return
    ${EndIf}
  ${Loop}
  FileSeek $List 0 END
  ClearErrors
  ${WRITE} $List "$Line$\r$\n"
  ${IfThen} ${Errors} ${|} StrCpy $Failed "${RECORD}" ${|}
  Pop $0
FunctionEnd

; $Running: the installation's programs that run now, one a line; empty when none does.
; Windows refuses write access to the file of a running program, even to a caller who
; shares nothing: the refusal is a sharing violation, while a stopped program's file opens.
Function ${un}FindRunning
  Push $0
  Push $1
  StrCpy $Running ""
  StrCpy $Items "${PROGRAMS}"
  ${Do}
    Call ${un}PopItem
    ${IfThen} $Item == "" ${|} ${ExitDo} ${|}
    ${IfNot} ${FileExists} "$INSTDIR\$Item"
      ${Continue}
    ${EndIf}
    System::Call 'kernel32::CreateFileW(w "$INSTDIR\$Item", i 0x40000000, i 0, p 0, i 3, i 0, p 0) p .r0 ?e'
    Pop $1
    ${If} $0 <> -1
      System::Call 'kernel32::CloseHandle(p r0)'
    ${ElseIf} $1 = 32
      ${If} $Item == "vexora.exe"
        StrCpy $Running "$Running${PRODUCT}（vexora.exe）$\r$\n"
      ${ElseIf} $Item == "update.exe"
        StrCpy $Running "$Running更新程序（update.exe）$\r$\n"
      ${Else}
        StrCpy $Running "$Running定时关机（powoff.exe）$\r$\n"
      ${EndIf}
    ${EndIf}
  ${Loop}
  Pop $1
  Pop $0
FunctionEnd

; Asks the installation's programs to close, as the user would: WM_CLOSE to their top-level
; windows. Windows of the same classes from another folder are left alone.
Function ${un}CloseOurWindows
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  ; The folder as a running program's image names it: in full, whatever form $INSTDIR has.
  System::Call 'kernel32::GetLongPathNameW(w "$INSTDIR", w .r2, i ${NSIS_MAX_STRLEN}) i .r0'
  ${IfThen} $0 = 0 ${|} StrCpy $2 $INSTDIR ${|}
  StrCpy $Items "${WINDOW_CLASSES}"
  ${Do}
    Call ${un}PopItem
    ${IfThen} $Item == "" ${|} ${ExitDo} ${|}
    StrCpy $0 0
    ${Do}
      FindWindow $0 "$Item" "" 0 $0
      ${IfThen} $0 = 0 ${|} ${ExitDo} ${|}
      System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1)'
      System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i r1) p .r3'
      ${IfThen} $3 = 0 ${|} ${Continue} ${|}
      System::Call 'kernel32::QueryFullProcessImageNameW(p r3, i 0, w .r4, *i ${NSIS_MAX_STRLEN}) i .r1'
      System::Call 'kernel32::CloseHandle(p r3)'
      ${IfThen} $1 = 0 ${|} ${Continue} ${|}
      ${GetParent} $4 $4
      ${If} $4 == $INSTDIR
      ${OrIf} $4 == $2
        System::Call 'user32::PostMessageW(p r0, i ${WM_CLOSE}, p 0, p 0)'
      ${EndIf}
    ${Loop}
  ${Loop}
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Ends the run with the exit code, after telling the user why (not in silent mode, and not
; when the message is empty).
Function ${un}Refuse
  Pop $1  ; the message
  Pop $0  ; the exit code
  ${IfNot} ${Silent}
  ${AndIf} $1 != ""
    MessageBox MB_OK|MB_ICONSTOP $1
  ${EndIf}
  SetErrorLevel $0
  Quit
FunctionEnd

; Returns only when none of the installation's programs runs. Interactive: the user is told
; which run and closes them (Retry), or ends the run (Cancel). Silent: the programs are
; asked to close; when one still runs after the patience, the run ends. Ending, nothing has
; been changed.
Function ${un}EnsureNothingRuns
  Push $0
  Call ${un}FindRunning
  ${If} $Running != ""
    ${If} ${Silent}
      Call ${un}CloseOurWindows
      StrCpy $0 0
      ${Do}
        Sleep ${CLOSE_POLL_MS}
        IntOp $0 $0 + ${CLOSE_POLL_MS}
        Call ${un}FindRunning
        ${IfThen} $0 >= ${CLOSE_PATIENCE_MS} ${|} ${ExitDo} ${|}
      ${LoopUntil} $Running == ""
      ${If} $Running != ""
        Push ${EXIT_RUNNING}
        Push ""
        Call ${un}Refuse
      ${EndIf}
    ${Else}
      ${Do}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "以下程序正在运行：$\r$\n$\r$\n$Running$\r$\n请先关闭这些程序，再点“重试”。$\r$\n点“取消”则退出${ACTION}，不做任何改动。" IDRETRY retry
        Push ${EXIT_CANCELLED}
        Push ""
        Call ${un}Refuse
      retry:
        Call ${un}FindRunning
      ${LoopUntil} $Running == ""
    ${EndIf}
  ${EndIf}
  Pop $0
FunctionEnd

; Sets the file $Item (relative) aside as "<name>.vxold.setup", where a failure can put it
; back; a leftover of that name from an interrupted run goes first. A folder is not set
; aside. Sets $Failed when the file cannot be moved (in use, denied).
Function ${un}SetAside
  ${If} ${FileExists} "$INSTDIR\$Item"
  ${AndIfNot} ${FileExists} "$INSTDIR\$Item\*.*"
    Delete "$INSTDIR\$Item${ASIDE}"
    ClearErrors
    Rename "$INSTDIR\$Item" "$INSTDIR\$Item${ASIDE}"
    ${IfThen} ${Errors} ${|} StrCpy $Failed $Item ${|}
  ${EndIf}
FunctionEnd

; Puts the file $Item back from where SetAside left it, when it was set aside and nothing
; has taken its place.
Function ${un}PutBack
  ${If} ${FileExists} "$INSTDIR\$Item${ASIDE}"
  ${AndIfNot} ${FileExists} "$INSTDIR\$Item"
    Rename "$INSTDIR\$Item${ASIDE}" "$INSTDIR\$Item"
  ${EndIf}
FunctionEnd
!macroend

!insertmacro SHARED_FUNCTIONS "" "安装" FileRead FileWrite
; The uninstaller's list holds names found on disk as they are: UTF-16, which every name fits.
!insertmacro SHARED_FUNCTIONS "un." "卸载" FileReadUTF16LE FileWriteUTF16LE

; ---------------------------------------------------------------------------------------
; The installer.

Function .onInit
  SetShellVarContext current
FunctionEnd

!macro STAGE_FILE NAME SOURCE
  ${If} $Failed == ""
    Delete "$INSTDIR\${NAME}${STAGED}"
    ClearErrors
    File "/oname=$INSTDIR\${NAME}${STAGED}" "${RUN_DIR}/${SOURCE}"
    ${IfThen} ${Errors} ${|} StrCpy $Failed "${NAME}" ${|}
  ${EndIf}
!macroend

; The new record, staged: the shipped files, then every line of the installation's record
; that is not among them (what updates added), each once.
Function StageRecord
  Delete "$INSTDIR\${RECORD}${STAGED}"
  ClearErrors
  FileOpen $List "$INSTDIR\${RECORD}${STAGED}" a
  ${If} ${Errors}
    StrCpy $Failed "${RECORD}"
    Return
  ${EndIf}
  StrCpy $Items "${SHIPPED}"
  ${Do}
    Call PopItem
    ${IfThen} $Item == "" ${|} ${ExitDo} ${|}
    StrCpy $Line $Item
    Call AppendUnique
  ${Loop}
  ClearErrors
  FileOpen $Record "$INSTDIR\${RECORD}" r
  ${IfNot} ${Errors}
    StrCpy $Done 0
    ${Do}
      Call ReadRecordLine
      ${IfThen} $Done = 1 ${|} ${ExitDo} ${|}
      ${IfThen} $Line != "" ${|} Call AppendUnique ${|}
    ${Loop}
    FileClose $Record
  ${EndIf}
  FileClose $List
FunctionEnd

; Makes the folders the files go to, noting which were there already (a failed run removes
; only what it made). Sets $Failed when a folder cannot be made.
Function MakeFolders
  StrCpy $HadFolder 0
  StrCpy $HadSkins 0
  ${IfThen} ${FileExists} "$INSTDIR\*.*" ${|} StrCpy $HadFolder 1 ${|}
  ${IfThen} ${FileExists} "$INSTDIR\sk\*.*" ${|} StrCpy $HadSkins 1 ${|}
  ClearErrors
  CreateDirectory "$INSTDIR\sk"
  ${If} ${Errors}
  ${OrIfNot} ${FileExists} "$INSTDIR\sk\*.*"
    StrCpy $Failed "sk"
  ${EndIf}
FunctionEnd

Function StageUninstaller
  Delete "$INSTDIR\uninst.exe${STAGED}"
  ClearErrors
  WriteUninstaller "$INSTDIR\uninst.exe${STAGED}"
  ${If} ${Errors}
  ${OrIfNot} ${FileExists} "$INSTDIR\uninst.exe${STAGED}"
    StrCpy $Failed "uninst.exe"
  ${EndIf}
FunctionEnd

; Swaps each staged file in: the installed one aside, the new one to its name. Stops at the
; first failure, with $Committed the files already in.
Function CommitStaged
  StrCpy $Committed 0
  StrCpy $Items "${INSTALLED}"
  ${Do}
    Call PopItem
    ${IfThen} $Item == "" ${|} ${ExitDo} ${|}
    ${If} ${FileExists} "$INSTDIR\$Item\*.*"
      StrCpy $Failed $Item  ; a folder where the file goes
      ${ExitDo}
    ${EndIf}
    Call SetAside
    ${IfThen} $Failed != "" ${|} ${ExitDo} ${|}
    ClearErrors
    Rename "$INSTDIR\$Item${STAGED}" "$INSTDIR\$Item"
    ${If} ${Errors}
      StrCpy $Failed $Item
      ${ExitDo}
    ${EndIf}
    IntOp $Committed $Committed + 1
  ${Loop}
FunctionEnd

; Undoes whatever the staging and CommitStaged did: the new files go, the old ones come back,
; and folders this run made go when empty.
Function RollBackInstall
  Push $0
  StrCpy $0 0
  StrCpy $Items "${INSTALLED}"
  ${Do}
    Call PopItem
    ${IfThen} $Item == "" ${|} ${ExitDo} ${|}
    ${If} $0 < $Committed
      Delete "$INSTDIR\$Item"
    ${Else}
      Delete "$INSTDIR\$Item${STAGED}"
    ${EndIf}
    Call PutBack
    IntOp $0 $0 + 1
  ${Loop}
  ${IfThen} $HadSkins = 0 ${|} RMDir "$INSTDIR\sk" ${|}
  ${IfThen} $HadFolder = 0 ${|} RMDir "$INSTDIR" ${|}
  Pop $0
FunctionEnd

Function DropSetAside
  StrCpy $Items "${INSTALLED}"
  ${Do}
    Call PopItem
    ${IfThen} $Item == "" ${|} ${ExitDo} ${|}
    Delete "$INSTDIR\$Item${ASIDE}"
  ${Loop}
FunctionEnd

; Adds the size of the file $Line (relative) to $Size.
Function CountSize
  Push $0
  Push $1
  ClearErrors
  FileOpen $0 "$INSTDIR\$Line" r
  ${IfNot} ${Errors}
    FileSeek $0 0 END $1
    FileClose $0
    IntOp $Size $Size + $1
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

; The size of what the installation owns, as its record lists it, with the uninstaller and
; the record: in KB, rounded up.
Function MeasureInstallation
  StrCpy $Size 0
  ClearErrors
  FileOpen $Record "$INSTDIR\${RECORD}" r
  ${IfNot} ${Errors}
    StrCpy $Done 0
    ${Do}
      Call ReadRecordLine
      ${IfThen} $Done = 1 ${|} ${ExitDo} ${|}
      ${IfThen} $Line != "" ${|} Call CountSize ${|}
    ${Loop}
    FileClose $Record
  ${EndIf}
  StrCpy $Line "uninst.exe"
  Call CountSize
  StrCpy $Line "${RECORD}"
  Call CountSize
  IntOp $Size $Size + 1023
  IntOp $Size $Size / 1024
FunctionEnd

Section
  Call EnsureNothingRuns
  ; Every new file beside its destination first; nothing installed is touched. The files are
  ; extracted here, in the section, where the wizard counts their size. SetOverwrite try: a
  ; file that cannot be written sets the error flag instead of asking (or, silent, skipping).
  StrCpy $Failed ""
  Call MakeFolders
  SetOverwrite try
  !insertmacro STAGE_FILE "vexora.exe" "vexora.exe"
  !insertmacro STAGE_FILE "update.exe" "update.exe"
  !insertmacro STAGE_FILE "powoff.exe" "powoff.exe"
  !insertmacro STAGE_FILE "更新日志.txt" "更新日志.txt"
  !insertmacro STAGE_FILE "sk\mb.ht" "sk/mb.ht"
  !insertmacro STAGE_FILE "sk\tv.vx" "sk/tv.vx"
  SetOverwrite on
  ${IfThen} $Failed == "" ${|} Call StageUninstaller ${|}
  ${IfThen} $Failed == "" ${|} Call StageRecord ${|}
  ${IfThen} $Failed == "" ${|} Call CommitStaged ${|}
  ${If} $Failed != ""
    Call RollBackInstall
    Push ${EXIT_FAILED}
    Push "无法写入文件：$\r$\n$INSTDIR\$Failed$\r$\n$\r$\n安装未完成，已恢复原有文件，没有做任何改动。"
    Call Refuse
  ${EndIf}
  Call DropSetAside
  ; An update interrupted before this run is superseded by it: its journal goes, so that the
  ; next start never takes the files just installed for that update's.
  Delete "$INSTDIR\update.vxjournal"

  SetOutPath "$INSTDIR"
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\vexora.exe"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\定时关机.lnk" "$INSTDIR\powoff.exe"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\卸载${PRODUCT}.lnk" "$INSTDIR\uninst.exe"
  CreateShortCut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\vexora.exe"
  CreateShortCut "$DESKTOP\定时关机.lnk" "$INSTDIR\powoff.exe"

  Call MeasureInstallation
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vexora.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninst.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninst.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $Size
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; ---------------------------------------------------------------------------------------
; The uninstaller.

Function un.onInit
  SetShellVarContext current
FunctionEnd

; Adds $Line (relative) to the list of what the installation owns, with what an update or
; an interrupted run left of it: "<name>.vxold*" (set aside) and "<name>.vxnew*" (staged).
; This run's own set-aside names are not listed: SetAside clears a stale one of its file.
Function un.AddOwned
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Call un.AppendUnique
  StrCpy $0 $Line
  ${GetParent} $0 $1
  ${IfThen} $1 != "" ${|} StrCpy $1 "$1\" ${|}
  StrCpy $Items ".vxold*|.vxnew*"
  ${Do}
    Call un.PopItem
    ${IfThen} $Item == "" ${|} ${ExitDo} ${|}
    FindFirst $2 $3 "$INSTDIR\$0$Item"
    ${DoWhile} $3 != ""
      StrCpy $4 $3 "" -${ASIDE_LENGTH}
      ${If} $4 != "${ASIDE}"
        StrCpy $Line "$1$3"
        Call un.AppendUnique
      ${EndIf}
      FindNext $2 $3
    ${Loop}
    FindClose $2
  ${Loop}
  StrCpy $Line $0
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; The list of what the installation owns, in $PLUGINSDIR: what the record lists (the
; shipped files when there is no record: an installation older than the record), what the
; programs make, the uninstaller, and the record last.
Function un.ListOwned
  Push $0
  InitPluginsDir
  FileOpen $List "$PLUGINSDIR\owned.txt" a
  ClearErrors
  FileOpen $Record "$INSTDIR\${RECORD}" r
  ${If} ${Errors}
    StrCpy $0 "${SHIPPED}"
    ${Do}
      StrCpy $Items $0
      Call un.PopItem
      StrCpy $0 $Items
      ${IfThen} $Item == "" ${|} ${ExitDo} ${|}
      StrCpy $Line $Item
      Call un.AddOwned
    ${Loop}
  ${Else}
    StrCpy $Done 0
    ${Do}
      Call un.ReadRecordLine
      ${IfThen} $Done = 1 ${|} ${ExitDo} ${|}
      ${IfThen} $Line != "" ${|} Call un.AddOwned ${|}
    ${Loop}
    FileClose $Record
  ${EndIf}
  StrCpy $0 "${MADE_BY_PROGRAMS}|uninst.exe|${RECORD}"
  ${Do}
    StrCpy $Items $0
    Call un.PopItem
    StrCpy $0 $Items
    ${IfThen} $Item == "" ${|} ${ExitDo} ${|}
    StrCpy $Line $Item
    Call un.AddOwned
  ${Loop}
  FileClose $List
  Pop $0
FunctionEnd

; Calls FUNCTION with $Item set to each entry of the owned list in turn; stops early when
; $Failed is set.
!macro FOR_EACH_OWNED FUNCTION
  FileOpen $List "$PLUGINSDIR\owned.txt" r
  ${Do}
    ClearErrors
    FileReadUTF16LE $List $Item
    ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
    StrCpy $Item $Item -2
    Call ${FUNCTION}
    ${IfThen} $Failed != "" ${|} ${ExitDo} ${|}
  ${Loop}
  FileClose $List
!macroend

Function un.DropSetAside
  Delete "$INSTDIR\$Item${ASIDE}"
FunctionEnd

; Removes the folders of $Item (relative) from the deepest up to the installation folder,
; each only when empty.
Function un.RemoveEmptyFolders
  Push $0
  ${GetParent} "$INSTDIR\$Item" $0
  ${DoWhile} $0 != $INSTDIR
    ${IfThen} $0 == "" ${|} ${ExitDo} ${|}
    RMDir $0
    ${GetParent} $0 $0
  ${Loop}
  Pop $0
FunctionEnd

; Everything the installation owns is first set aside, so that one file that cannot go (in
; use, denied) leaves the installation whole; the entry and the shortcuts go last.
Section "Uninstall"
  Call un.EnsureNothingRuns
  StrCpy $Failed ""
  Call un.ListOwned
  !insertmacro FOR_EACH_OWNED un.SetAside
  ${If} $Failed != ""
    StrCpy $0 $Failed
    StrCpy $Failed ""
    !insertmacro FOR_EACH_OWNED un.PutBack
    Push ${EXIT_FAILED}
    Push "无法删除文件：$\r$\n$INSTDIR\$0$\r$\n$\r$\n卸载未完成，所有文件保持不变。请关闭使用该文件的程序后重新卸载。"
    Call un.Refuse
  ${EndIf}
  !insertmacro FOR_EACH_OWNED un.DropSetAside
  !insertmacro FOR_EACH_OWNED un.RemoveEmptyFolders
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\定时关机.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\卸载${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  Delete "$DESKTOP\定时关机.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
