// randompool
