; The Windows installer of Pivotrix (makensis, from scripts/windows.sh, which defines
; VERSION, STAGE: the folder the portable zip holds, ICON and OUTFILE).
; Installs for the current user (no administrator rights needed), with a Start-menu
; entry and an uninstaller; /S installs silently.
Unicode true
; A 64-bit installer for a 64-bit program (and one that runs where only 64-bit wine is).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

Name "Pivotrix ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Pivotrix"
InstallDirRegKey HKCU "Software\Pivotrix" "InstallDir"
Icon "${ICON}"
UninstallIcon "${ICON}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pivotrix"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Pivotrix"
    SetOutPath "$INSTDIR"
    File /r "${STAGE}\*"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateDirectory "$SMPROGRAMS\Pivotrix"
    CreateShortCut "$SMPROGRAMS\Pivotrix\Pivotrix.lnk" "$INSTDIR\pivotrix.exe"
    CreateShortCut "$SMPROGRAMS\Pivotrix\Uninstall Pivotrix.lnk" "$INSTDIR\uninstall.exe"
    WriteRegStr HKCU "Software\Pivotrix" "InstallDir" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Pivotrix"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\pivotrix.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The program's files only: the settings and the session records under
; %LOCALAPPDATA%\pivotrix are the operator's and stay.
Section "Uninstall"
    Delete "$SMPROGRAMS\Pivotrix\Pivotrix.lnk"
    Delete "$SMPROGRAMS\Pivotrix\Uninstall Pivotrix.lnk"
    RMDir "$SMPROGRAMS\Pivotrix"
    RMDir /r "$INSTDIR\platforms"
    RMDir /r "$INSTDIR\styles"
    Delete "$INSTDIR\*.dll"
    Delete "$INSTDIR\pivotrix.exe"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    DeleteRegKey HKCU "Software\Pivotrix"
SectionEnd
