// The option of the kit's selects, apart from the fields that show it.

/** A select's option: `name` is shown and searched; `note` is muted, on the menu row only. */
export interface FieldOption {
  value: string;
  name: string;
  note?: string;
}
