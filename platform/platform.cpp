// The Linux services that stand in for the Windows kernel and shell.
