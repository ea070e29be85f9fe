; Nimbra's installer for Windows: a per-user install (no administrator, no
; elevation prompt) into %LOCALAPPDATA%\Programs\Nimbra, with a Start menu
; shortcut and an uninstaller listed in the user's "Installed apps".
;
; Built by makensis (cmake/windows/installer.cmake passes the defines):
;   NIMBRA_PROGRAM   the nimbra.exe to install
;   NIMBRA_LOADER    WebView2Loader.dll, which nimbra.exe loads from beside it
;   NIMBRA_VERSION   the dotted version, e.g. 1.0.1
;   NIMBRA_OUTPUT    the installer file to write
;   NIMBRA_WAIT_MS   how long an unattended install waits for a running
;                    Nimbra to end (optional; 30000)
;   NIMBRA_SIGN_COMMAND  signs a file in place (optional: script/windows/sign,
;                    when the build signs): the uninstaller before it is
;                    packed, and this installer once written
;
; Parameters (Nimbra's updater passes "/P /R /UPDATE /ARGS <arguments>"):
;   /S        silent: no window at all (NSIS's own)
;   /P        passive: the progress window only, no questions, closes by itself
;   /R        start Nimbra when the install is done
;   /UPDATE   an update: the running Nimbra that started this installer is on
;             its way out; wait for it instead of asking the user to quit it
;   /ARGS     everything after it is passed to Nimbra when /R starts it
;   /D=<dir>  the install folder (NSIS's own; last, unquoted)
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include FileFunc.nsh
!include LogicLib.nsh

!ifndef NIMBRA_PROGRAM | NIMBRA_LOADER | NIMBRA_VERSION | NIMBRA_OUTPUT
  !error "define NIMBRA_PROGRAM, NIMBRA_LOADER, NIMBRA_VERSION and NIMBRA_OUTPUT"
!endif

!define PRODUCT "Nimbra"
!define PUBLISHER "Brightmoor Works"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
; The running program holds this mutex for as long as it lives.
!define INSTANCE_MUTEX "net.brightmoor.task-sim"
!ifndef NIMBRA_WAIT_MS
  !define NIMBRA_WAIT_MS 30000
!endif
!ifdef NIMBRA_SIGN_COMMAND
  !uninstfinalize '"${NIMBRA_SIGN_COMMAND}" "%1"' = 0
  !finalize '"${NIMBRA_SIGN_COMMAND}" "%1"' = 0
!endif

Name "${PRODUCT}"
OutFile "${NIMBRA_OUTPUT}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; A second install (an update above all) goes where the first one went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${NIMBRA_VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${NIMBRA_VERSION}.0"
VIFileVersion "${NIMBRA_VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${NIMBRA_VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${NIMBRA_VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "© ${PUBLISHER}"

Var passive
Var restart
Var update
Var program_arguments

Page directory skip_when_unattended
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  ${GetParameters} $0
  StrCpy $passive 0
  StrCpy $restart 0
  StrCpy $update 0
  ; The program's arguments are the rest after /ARGS, as the updater wrote
  ; them (already quoted for a command line); the options are what comes
  ; before, so an argument such as "/S" is never taken for one.
  StrCpy $program_arguments ""
  StrCpy $1 $0
  StrCpy $2 0
  ${Do}
    StrCpy $3 $0 6 $2
    ${If} $3 == "/ARGS"
    ${OrIf} $3 == "/ARGS "
      StrCpy $1 $0 $2
      IntOp $2 $2 + 6
      StrCpy $program_arguments $0 "" $2
      ${ExitDo}
    ${EndIf}
    StrCpy $3 $0 1 $2
    ${IfThen} $3 == "" ${|} ${ExitDo} ${|}
    IntOp $2 $2 + 1
  ${Loop}
  ClearErrors
  ${GetOptions} $1 "/P" $3
  ${IfNot} ${Errors}
    StrCpy $passive 1
    SetAutoClose true
  ${EndIf}
  ClearErrors
  ${GetOptions} $1 "/R" $3
  ${IfNotThen} ${Errors} ${|} StrCpy $restart 1 ${|}
  ClearErrors
  ${GetOptions} $1 "/UPDATE" $3
  ${IfNotThen} ${Errors} ${|} StrCpy $update 1 ${|}
FunctionEnd

Function skip_when_unattended
  ${If} $passive == 1
  ${OrIf} ${Silent}
    Abort
  ${EndIf}
FunctionEnd

; Waits up to $R0 milliseconds for the running Nimbra to end; $R1 is 1 when
; none runs (any more).
Function wait_for_nimbra
  StrCpy $R1 1
  ; SYNCHRONIZE | MUTEX_MODIFY_STATE: to wait for it and let go again.
  System::Call 'kernel32::OpenMutexW(i 0x00100001, i 0, w "${INSTANCE_MUTEX}") p .r4'
  ${If} $4 P<> 0
    System::Call 'kernel32::WaitForSingleObject(p r4, i R0) i .r5'
    ; Signalled (0) or abandoned (0x80): its holder is gone and the mutex is
    ; now ours, to give back at once.
    ${If} $5 == 0
    ${OrIf} $5 == 128
      System::Call 'kernel32::ReleaseMutex(p r4)'
    ${Else}
      StrCpy $R1 0
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r4)'
  ${EndIf}
FunctionEnd

; Starts the installed Nimbra (after an install, the new one; after an
; update that could not go on, the old one, which then shows its window).
Function start_nimbra
  ${If} $program_arguments == ""
    Exec '"$INSTDIR\nimbra.exe"'
  ${Else}
    Exec '"$INSTDIR\nimbra.exe" $program_arguments'
  ${EndIf}
FunctionEnd

Section "Nimbra"
  ; The program's files cannot be replaced while it runs. An update (the
  ; old Nimbra is on its way out) and an install no one watches wait for it;
  ; an install someone watches asks at once.
  ${If} $update == 1
  ${OrIf} $passive == 1
  ${OrIf} ${Silent}
    StrCpy $R0 ${NIMBRA_WAIT_MS}
  ${Else}
    StrCpy $R0 0
  ${EndIf}
  ${Do}
    Call wait_for_nimbra
    ${IfThen} $R1 == 1 ${|} ${ExitDo} ${|}
    ${If} $passive == 1
    ${OrIf} ${Silent}
      ; No one to ask, and Nimbra did not end: say so (passive only), leave
      ; the installed Nimbra as it is, start it again when the update was
      ; to restart it (a second start shows the running one's window), and
      ; end at once, never on a page that waits for a click.
      MessageBox MB_OK|MB_ICONEXCLAMATION \
        "Nimbra was not updated: the running Nimbra did not end. It stays as it was, and the update can be tried again." \
        /SD IDOK
      ${IfThen} $restart == 1 ${|} Call start_nimbra ${|}
      SetErrorLevel 2
      Quit
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "Nimbra is running. Quit it from its icon in the notification area (Quit Nimbra), then choose Retry." \
      IDRETRY retry
    SetErrorLevel 2
    Abort "Nimbra is still running."
    retry:
  ${Loop}

  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "/oname=nimbra.exe" "${NIMBRA_PROGRAM}"
  File "/oname=WebView2Loader.dll" "${NIMBRA_LOADER}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\nimbra.exe" "" "$INSTDIR\nimbra.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${NIMBRA_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\nimbra.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  ${IfThen} $restart == 1 ${|} Call start_nimbra ${|}
SectionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Uninstall"
  ; A running Nimbra keeps its executable open: ask it to be quit first.
  ${Do}
    StrCpy $R0 0
    Call un.wait_for_nimbra
    ${IfThen} $R1 == 1 ${|} ${ExitDo} ${|}
    ${If} ${Silent}
      StrCpy $R0 30000
      Call un.wait_for_nimbra
      ${IfThen} $R1 == 1 ${|} ${ExitDo} ${|}
      SetErrorLevel 2
      Abort "Nimbra is still running."
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "Nimbra is running. Quit it from its icon in the notification area (Quit Nimbra), then choose Retry." \
      IDRETRY retry
    SetErrorLevel 2
    Abort "Nimbra is still running."
    retry:
  ${Loop}

  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\nimbra.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The log-on entry Nimbra wrote would start a program that is gone. The
  ; user's data stays, as with any uninstall: the device identifier in
  ; %APPDATA% (net.brightmoor.task, Nimbra) and the web view's storage (the
  ; sign-in) in %LOCALAPPDATA%\net.brightmoor.task.
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  DeleteRegValue HKCU "${APPROVED_KEY}" "${PRODUCT}"
SectionEnd

; The same as wait_for_nimbra, for the uninstaller.
Function un.wait_for_nimbra
  StrCpy $R1 1
  System::Call 'kernel32::OpenMutexW(i 0x00100001, i 0, w "${INSTANCE_MUTEX}") p .r4'
  ${If} $4 P<> 0
    System::Call 'kernel32::WaitForSingleObject(p r4, i R0) i .r5'
    ${If} $5 == 0
    ${OrIf} $5 == 128
      System::Call 'kernel32::ReleaseMutex(p r4)'
    ${Else}
      StrCpy $R1 0
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r4)'
  ${EndIf}
FunctionEnd
