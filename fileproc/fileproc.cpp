// fileproc
