"""Cloud service request and response models."""
