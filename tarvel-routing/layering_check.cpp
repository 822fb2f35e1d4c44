// Nothing of its own: the layering check links a whole module into a shared object beside it.
