"""Completing an application's class schemas against the framework's schemas."""

from __future__ import annotations

from vaskor_utils.models.data_models.enums import BaseClasses
from vaskor_utils.models.data_models.schema import ObjectSchema


class EnrichSchemasMixin:
    """Mixin that completes user schemas.

    The rule is deliberately small: a user schema without a ``meta_class``
    gets the ``meta_class`` of the type, core or contributed schema of the
    same name when there is one with a ``meta_class``, and otherwise the root
    class ``Object``. User schemas are copied; the given objects are not changed.
    """

    def enrich_configs(
        self,
        *,
        type_schemas: list[ObjectSchema],
        core_schemas: list[ObjectSchema],
        contrib_schemas: list[ObjectSchema],
        user_schemas: list[ObjectSchema],
    ) -> tuple[list[ObjectSchema], list[ObjectSchema], list[ObjectSchema], list[ObjectSchema]]:
        known_meta_classes = {
            schema.name: schema.meta_class
            for schema in [*type_schemas, *core_schemas, *contrib_schemas]
            if schema.meta_class
        }
        enriched: list[ObjectSchema] = []
        for schema in user_schemas:
            copy = schema.model_copy(deep=True)
            if copy.meta_class is None:
                meta_class = known_meta_classes.get(copy.name, BaseClasses.OBJECT.value)
                copy = copy.model_copy(update={"meta_class": meta_class})
            enriched.append(copy)
        return list(type_schemas), list(core_schemas), list(contrib_schemas), enriched
