"""Migration executors."""
