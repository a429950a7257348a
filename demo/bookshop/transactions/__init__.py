"""Transactions of the bookshop."""
