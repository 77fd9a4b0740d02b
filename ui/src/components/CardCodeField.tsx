// The card code input of the modes that activate or restore by card code.
export interface CardCodeFieldProps {
  value: string;
  onInput: (value: string) => void;
}

// The longest card code the input takes.
const CARD_CODE_MAX_LENGTH = 64;

export function CardCodeField({ value, onInput }: CardCodeFieldProps) {
  return (
    <label>
      卡密
      <input
        type="password"
        autocomplete="off"
        required
        maxLength={CARD_CODE_MAX_LENGTH}
        value={value}
        onInput={(event) => onInput(event.currentTarget.value)}
      />
    </label>
  );
}
