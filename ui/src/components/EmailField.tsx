// The QQ e-mail input; its text is the form's, kept across the tabs.
import { QQ_MAIL_DOMAIN } from '../config';

export interface EmailFieldProps {
  value: string;
  onInput: (value: string) => void;
}

export function EmailField({ value, onInput }: EmailFieldProps) {
  return (
    <label>
      QQ 邮箱
      <input
        type="email"
        placeholder={`完整邮箱，例如 name@${QQ_MAIL_DOMAIN}`}
        autocomplete="username"
        required
        value={value}
        onInput={(event) => onInput(event.currentTarget.value)}
      />
    </label>
  );
}
