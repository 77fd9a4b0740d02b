// Activation by card code: the card, the QQ e-mail the new account gets, a code sent to
// that e-mail and the new site password.
import { useState } from 'preact/hooks';
import { checkNewPassword, type AccessModeProps, type SubmitSteps } from '../accessAttempt';
import { activateCustomer } from '../api';
import { AccessFormFrame } from './AccessFormFrame';
import { CardCodeField } from './CardCodeField';
import { EmailField } from './EmailField';
import { NewPasswordFields, NO_NEW_PASSWORD, type NewPassword } from './NewPasswordFields';

export function ActivateForm({ attempt, accountId, baseUrl, onCancel }: AccessModeProps) {
  const [cardCode, setCardCode] = useState('');
  const [secrets, setSecrets] = useState<NewPassword>(NO_NEW_PASSWORD);

  const clearSecrets = () => setSecrets(NO_NEW_PASSWORD);
  const steps: SubmitSteps = {
    prepare: () => {
      const checked = attempt.checkedEmail();
      const { password, confirmation, verifyCode } = secrets;
      checkNewPassword(password, confirmation, verifyCode);
      return (id, deviceId) =>
        activateCustomer(baseUrl, cardCode, deviceId, id, accountId ? [accountId] : [], { email: checked, password, verifyCode });
    },
    clearInputs: () => {
      setCardCode('');
      clearSecrets();
    },
    clearSecrets,
  };

  return (
    <AccessFormFrame attempt={attempt} submitText="验证并激活" signsIn={false} steps={steps} onCancel={onCancel}>
      <CardCodeField value={cardCode} onInput={setCardCode} />
      <EmailField value={attempt.email} onInput={attempt.setEmail} />
      <NewPasswordFields
        attempt={attempt}
        codeFor={{ cardCode }}
        value={secrets}
        onChange={(changes) => setSecrets((now) => ({ ...now, ...changes }))}
      />
    </AccessFormFrame>
  );
}
