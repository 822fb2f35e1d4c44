# Throwaway PostgreSQL cluster for tests and the demo (sourced). The server refuses to run as root,
# so the cluster belongs to an unprivileged user; it lives in a temp dir with a private port and
# socket directory. Exports TRASSEL_TEST_PGHOST (socket dir) and TRASSEL_TEST_PGPORT.

pg_cluster_start() {
  :  # filled in with the database harness
}

pg_cluster_stop() {
  :
}
