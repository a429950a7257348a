"""Model classes, in-memory object store and schema management."""
