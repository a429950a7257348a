"""Reference-count run on a debug interpreter.

``run`` runs each public path of the table (the ``paths`` package, which the
suite's allocation test reads too) K and 4K times, three rounds each, and
requires that neither the interpreter's total reference count nor its
allocated blocks grow with K.
"""
