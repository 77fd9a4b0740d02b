// Activation by card code: the card, the QQ e-mail the new account gets, a code sent to
// that e-mail and the new site password.
import { useState } from 'preact/hooks';
import type { AccessModeProps, SubmitSteps } from '../accessAttempt';
import { activateCustomer } from '../api';
import { AccessFormFrame } from './AccessFormFrame';
import { CardCodeField } from './CardCodeField';
import { EmailField } from './EmailField';
import { NewPasswordFields, useNewPassword } from './NewPasswordFields';

export function ActivateForm({ attempt, accountId, baseUrl, onCancel }: AccessModeProps) {
  const [cardCode, setCardCode] = useState('');
  const secrets = useNewPassword();

  const steps: SubmitSteps = {
    prepare: () => {
      const checked = attempt.checkedEmail();
      const { password, verifyCode } = secrets.checked();
      return (id, deviceId) =>
        activateCustomer(baseUrl, cardCode, deviceId, id, accountId ? [accountId] : [], { email: checked, password, verifyCode });
    },
    clearInputs: () => {
      setCardCode('');
      secrets.clear();
    },
    clearSecrets: secrets.clear,
  };

  return (
    <AccessFormFrame attempt={attempt} submitText="验证并激活" signsIn={false} steps={steps} onCancel={onCancel}>
      <CardCodeField value={cardCode} onInput={setCardCode} />
      <EmailField value={attempt.email} onInput={attempt.setEmail} />
      <NewPasswordFields attempt={attempt} codeFor={{ cardCode }} inputs={secrets} />
    </AccessFormFrame>
  );
}
