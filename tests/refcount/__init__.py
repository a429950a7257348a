"""Reference-count run on a debug interpreter.

``paths`` is the table of every public path of the modules (a registry of
callables per module, failing paths included); ``run`` runs each one K and
4K times, three rounds each, and requires that neither the interpreter's
total reference count nor its allocated blocks grow with K.
"""
