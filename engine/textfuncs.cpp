// textfuncs
